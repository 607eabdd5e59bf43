/*
 * Tests locale handling in the workspace. Tags are reduced to "zh" or "en", the locale is read
 * from .navo/settings.json and written back, and a process-wide locale is set once, which also
 * selects the shell text table. Writing uses a fixed clock through os::ScopedClock, so appliedAt
 * is predictable. Because the locale is process-wide, the fixture resets it around every test. The
 * file format is checked byte for byte: keys sorted at every level, two-space indent and a
 * trailing newline.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "fake_app.hpp"
#include "os/clock.hpp"
#include "temp_tree.hpp"
#include "workspace/locale.hpp"
#include "workspace/texts.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::make_app;
using testing::read;
using testing::TempDir;
using testing::tree;
using testing::write;

// A clock fixed at 1'700'000'000 seconds after the epoch, so appliedAt is written as the string
// "1700000000".
const auto AT_1700 = [] {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
};

// Surrounding white space is trimmed and only the first two characters count, lowered if they are
// ASCII letters. The result must be "zh" or "en", so "enx" and "english" match, while "fr", single
// letters and "e n" (a space second) give nothing.
TEST(NormalizeLocale, MatchesByTheFirstTwoLetters) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"zh", "zh"},
      {"ZH-Hans", "zh"},
      {"zh_TW", "zh"},
      {"zh-Hant-HK", "zh"},
      {" en-US ", "en"},
      {"\xE3\x80\x80" "en-GB\n", "en"},  // Unicode white space is trimmed too
      {"english", "en"},
      {"EN", "en"},
      {"enx", "en"},
      {"zhen", "zh"},
      {"e", std::nullopt},
      {"z", std::nullopt},
      {"", std::nullopt},
      {"  \t ", std::nullopt},
      {"fr", std::nullopt},
      {"fr-FR", std::nullopt},
      {"\xC3\x89n", std::nullopt},  // only ASCII letters are lowered
      {"e n", std::nullopt},
  };
  for (const auto& [tag, expected] : cases) {
    EXPECT_EQ(normalize_locale(tag), expected) << "tag: '" << tag << "'";
  }
}

// The whole file must be one valid UTF-8 JSON object with a string "locale" that normalises.
// Trailing text, a trailing comma, a second value, a byte order mark or a bad byte anywhere gives
// nothing. Surrounding white space, including \r\n\t, is allowed.
TEST(ReadSettingsLocale, GivesTheNormalisedLocaleOrNothing) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"locale":"zh"})", "zh"},
      {"\n  {\"locale\": \" ZH-Hans \", \"appliedAt\": \"1\"}\r\n\t", "zh"},
      {R"({"locale":"en-US","other":{"x":1}})", "en"},
      {R"({"locale":"fr"})", std::nullopt},
      {R"({"locale":""})", std::nullopt},
      {R"({"locale":7})", std::nullopt},
      {R"({"locale":null})", std::nullopt},
      {R"({"locale":["zh"]})", std::nullopt},
      {R"({"locale":{"zh":1}})", std::nullopt},
      {R"({"appliedAt":"1"})", std::nullopt},
      {R"(["zh"])", std::nullopt},
      {R"("zh")", std::nullopt},
      {R"({"locale":"zh"} x)", std::nullopt},
      {R"({"locale":"zh"}{})", std::nullopt},
      {R"({"locale":"zh",})", std::nullopt},
      {"", std::nullopt},
      {"\xEF\xBB\xBF{\"locale\":\"zh\"}", std::nullopt},  // a byte order mark is not white space
      {"{\"locale\":\"zh\",\"x\":\"\xFF\"}", std::nullopt},  // not UTF-8
      {"{\"locale\":\"zh\"} \xFF", std::nullopt},
  };
  for (const auto& [content, expected] : cases) {
    write(path, content);
    EXPECT_EQ(read_settings_locale(path), expected) << "content: " << content;
  }
  // A missing file and a directory both read as no locale, without an error.
  EXPECT_EQ(read_settings_locale(dir / "missing.json"), std::nullopt);
  EXPECT_EQ(read_settings_locale(dir.path()), std::nullopt);  // a directory
}

// The .navo directory is created when it is absent. appliedAt is the clock's seconds as a decimal
// string, and no temporary file remains.
TEST(WriteLocaleSettings, WritesTheFileByteForByte) {
  TempDir dir;
  os::ScopedClock clock(AT_1700);
  ASSERT_TRUE(write_locale_settings(dir / "workspace", "zh"));
  EXPECT_EQ(read(dir / "workspace/.navo/settings.json"),
            "{\n  \"appliedAt\": \"1700000000\",\n  \"locale\": \"zh\"\n}\n");
  EXPECT_EQ(tree(dir / "workspace/.navo"), (std::set<std::string>{"settings.json"}));
}

TEST(WriteLocaleSettings, KeepsOtherMembersAndSortsKeysAtEveryLevel) {
  TempDir dir;
  const fs::path path = locale_settings_path(dir.path());
  write(path, R"({"zeta":{"b":2,"a":[1,{"y":null,"x":true}],"B":{}},"locale":7,)"
              R"("appliedAt":123,"Theme":"dark","empty":[],"lo":"\u00e9\u4e2d"})");
  os::ScopedClock clock(AT_1700);
  ASSERT_TRUE(write_locale_settings(dir.path(), "en"));
  EXPECT_EQ(read(path),
            "{\n"
            "  \"Theme\": \"dark\",\n"
            "  \"appliedAt\": \"1700000000\",\n"
            "  \"empty\": [],\n"
            "  \"lo\": \"\xC3\xA9\xE4\xB8\xAD\",\n"
            "  \"locale\": \"en\",\n"
            "  \"zeta\": {\n"
            "    \"B\": {},\n"
            "    \"a\": [\n"
            "      1,\n"
            "      {\n"
            "        \"x\": true,\n"
            "        \"y\": null\n"
            "      }\n"
            "    ],\n"
            "    \"b\": 2\n"
            "  }\n"
            "}\n");
}

TEST(WriteLocaleSettings, ReplacesWhatIsNotAnObjectAndReportsSystemErrors) {
  TempDir dir;
  const fs::path path = locale_settings_path(dir.path());
  // A clock before the epoch, here -9 seconds, is written as appliedAt "0".
  os::ScopedClock clock([] { return std::chrono::system_clock::time_point(std::chrono::seconds(-9)); });
  // Broken JSON, a non-object, an empty file and invalid UTF-8 are all replaced by a file holding
  // only the two keys.
  for (const std::string content : {"{not json", "[1,2]", "\"text\"", "", "{\"a\":\"\xFF\"}"}) {
    write(path, content);
    ASSERT_TRUE(write_locale_settings(dir.path(), "zh"));
    EXPECT_EQ(read(path), "{\n  \"appliedAt\": \"0\",\n  \"locale\": \"zh\"\n}\n") << content;
  }

  // A locale that cannot be a JSON string is written in the fixed form.
  ASSERT_TRUE(write_locale_settings(dir.path(), "z\xFF"));
  EXPECT_EQ(read(path), "{\n  \"locale\": \"z\xFF\"\n}\n");

  // A read-only file stays as it is; the error is the system's.
  write(path, R"({"locale":"fr"})");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
  auto read_only = write_locale_settings(dir.path(), "en");
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error().text, "Permission denied");
  EXPECT_EQ(read(path), R"({"locale":"fr"})");

  // ".navo" cannot be created.
  TempDir other;
  // A regular file named .navo blocks creating the directory, so the error is "Not a directory".
  write(other / ".navo", "a file");
  auto blocked = write_locale_settings(other.path(), "en");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text, "Not a directory");
}

// The data directory serves as both the app data and the resource directory. The settings file
// therefore lives at workspace/.navo/settings.json under it.
class CurrentLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_locale_for_testing(); }
  void TearDown() override { reset_locale_for_testing(); }

  platform::App app(std::vector<std::string> languages) {
    return make_app(data_.path(), data_.path(), std::move(languages));
  }
  fs::path settings() const { return data_ / "workspace/.navo/settings.json"; }

  TempDir data_;
  os::ScopedClock clock_{AT_1700};
};

// With no settings file, the first preferred language is normalised and written. If it does not
// normalise, or the list is empty, the result is "en", even when a later entry would match.
TEST_F(CurrentLocaleTest, FirstStartTakesThePreferredLanguageAndWritesIt) {
  struct Case {
    std::vector<std::string> languages;
    std::string locale;
  };
  const Case cases[] = {
      {{"zh-Hans-CN", "en-US"}, "zh"},
      {{"zh_TW.UTF-8"}, "zh"},
      {{"en_GB", "zh"}, "en"},
      {{"fr-FR", "zh-CN"}, "en"},  // only the first entry counts
      {{}, "en"},
  };
  for (const auto& c : cases) {
    reset_locale_for_testing();
    // Removing the workspace makes every case a first start.
    fs::remove_all(data_ / "workspace");
    EXPECT_EQ(current_locale(app(c.languages)), c.locale);
    EXPECT_EQ(locale(), c.locale);
    EXPECT_EQ(read(settings()),
              "{\n  \"appliedAt\": \"1700000000\",\n  \"locale\": \"" + c.locale + "\"\n}\n");
  }
}

// A usable stored locale beats the preferred languages, and the file is not rewritten, so
// "appliedAt": "5" stays.
TEST_F(CurrentLocaleTest, AStoredLocaleWinsAndTheFileIsLeftUntouched) {
  const std::string stored = R"({"locale": "ZH-Hant", "appliedAt": "5"})";
  write(settings(), stored);
  EXPECT_EQ(current_locale(app({"en-US"})), "zh");
  EXPECT_EQ(read(settings()), stored);
  EXPECT_EQ(locale(), "zh");
}

// An unusable stored locale falls back to the preferred language. The rewrite keeps the other
// members and sorts them.
TEST_F(CurrentLocaleTest, AFileWithoutUsableLocaleIsRewrittenKeepingOtherMembers) {
  write(settings(), R"({"locale":"klingon","Zed":1,"prefs":{"z":1,"a":2}})");
  EXPECT_EQ(current_locale(app({"zh-CN"})), "zh");
  EXPECT_EQ(read(settings()),
            "{\n  \"Zed\": 1,\n  \"appliedAt\": \"1700000000\",\n  \"locale\": \"zh\",\n"
            "  \"prefs\": {\n    \"a\": 2,\n    \"z\": 1\n  }\n}\n");
}

// A failed write is not fatal: the locale is still chosen and set, and the file keeps its old
// content.
TEST_F(CurrentLocaleTest, AnUnwritableFileStillSetsTheLocale) {
  write(settings(), R"({"locale":"fr"})");
  fs::permissions(settings(), fs::perms::owner_read);
  EXPECT_EQ(current_locale(app({"zh"})), "zh");
  EXPECT_EQ(locale(), "zh");
  EXPECT_EQ(read(settings()), R"({"locale":"fr"})");
}

// Once set, current_locale returns the set value and reads neither the file nor the languages
// again.
TEST_F(CurrentLocaleTest, TheLocaleIsSetOnceAndLaterCallsReturnIt) {
  EXPECT_EQ(locale(), "en");  // unset readers use "en"
  EXPECT_FALSE(locale_is_set());
  EXPECT_EQ(current_locale(app({"zh"})), "zh");
  write(settings(), R"({"locale":"en"})");
  EXPECT_EQ(current_locale(app({"en"})), "zh");
  EXPECT_EQ(read(settings()), R"({"locale":"en"})");

  // Racing stores: exactly one wins and every reader sees that one.
  reset_locale_for_testing();
  // Eight threads race, alternating "zh" and "en". set_locale_once returns true to exactly one of
  // them.
  std::vector<std::thread> threads;
  std::atomic<int> winners{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { winners += set_locale_once(i % 2 ? "zh" : "en"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
  const std::string_view first = locale();
  // A later store is refused and the first value stays.
  EXPECT_FALSE(set_locale_once(first == "zh" ? "en" : "zh"));
  EXPECT_EQ(locale(), first);
}

// current_texts returns one of the two static tables by address. Only exactly "zh" selects the
// Chinese table, so "zh-CN" gets English.
TEST_F(CurrentLocaleTest, CurrentTextsFollowTheLocale) {
  EXPECT_EQ(&current_texts(), &SHELL_TEXTS_EN);  // unset
  set_locale_once("zh");
  EXPECT_EQ(&current_texts(), &SHELL_TEXTS_ZH);
  reset_locale_for_testing();
  set_locale_once("en");
  EXPECT_EQ(&current_texts(), &SHELL_TEXTS_EN);
  reset_locale_for_testing();
  set_locale_once("zh-CN");  // anything but exactly "zh"
  EXPECT_EQ(&current_texts(), &SHELL_TEXTS_EN);
}

// The static_assert ties ShellTexts to exactly twenty string_view members. A new field breaks the
// build until the fields list and both tables below grow with it.
TEST(ShellTexts, BothTablesHoldTheTwentyTexts) {
  const auto fields = [](const ShellTexts& t) {
    return std::vector<std::string_view>{
        t.open_label,       t.restart_label,     t.backups_label,        t.about_label,
        t.quit_label,       t.app_name,          t.backup_created,       t.no_changes,
        t.rollback_title,   t.rollback_failed,   t.rollback_confirm,     t.starting_title,
        t.starting_message, t.building_frontend, t.starting_services,    t.waiting_health,
        t.init_in_progress, t.waiting_ready,     t.startup_failed_title, t.health_timeout};
  };
  static_assert(sizeof(ShellTexts) == 20 * sizeof(std::string_view));
  const std::vector<std::string_view> en = {
      "Open",
      "Restart",
      "Backups",
      "About",
      "Quit",
      "Velmora",
      "Backup created.",
      "There are no changes to back up.",
      "Rollback Backup",
      "Rollback Failed",
      "Type ROLLBACK to confirm.",
      "Starting Velmora",
      "Preparing the local workspace and starting services. This may take a moment.",
      "Building frontend...",
      "Starting local services...",
      "Waiting for health check...",
      "Initialization is already in progress.",
      "Waiting for local services to become ready.",
      "Velmora Startup Failed",
      "Health check timed out. See logs/tray.log in the app data directory.",
  };
  // The Chinese texts as UTF-8 bytes, so that the check does not depend on the editor.
  const std::vector<std::string_view> zh = {
      "\xE6\x89\x93\xE5\xBC\x80",
      "\xE9\x87\x8D\xE5\x90\xAF",
      "\xE5\xA4\x87\xE4\xBB\xBD",
      "\xE5\x85\xB3\xE4\xBA\x8E",
      "\xE9\x80\x80\xE5\x87\xBA",
      "Velmora",
      "\xE5\xA4\x87\xE4\xBB\xBD\xE5\xB7\xB2\xE5\x88\x9B\xE5\xBB\xBA\xE3\x80\x82",
      "\xE5\xBD\x93\xE5\x89\x8D\xE6\xB2\xA1\xE6\x9C\x89\xE9\x9C\x80\xE8\xA6\x81\xE5\xA4\x87\xE4"
      "\xBB\xBD\xE7\x9A\x84\xE6\x94\xB9\xE5\x8A\xA8\xE3\x80\x82",
      "\xE5\x9B\x9E\xE6\xBB\x9A\xE5\xA4\x87\xE4\xBB\xBD",
      "\xE5\x9B\x9E\xE6\xBB\x9A\xE5\xA4\xB1\xE8\xB4\xA5",
      "\xE8\xAF\xB7\xE8\xBE\x93\xE5\x85\xA5 ROLLBACK \xE4\xBB\xA5\xE7\xA1\xAE\xE8\xAE\xA4\xE3\x80\x82",
      "\xE6\xAD\xA3\xE5\x9C\xA8\xE5\x90\xAF\xE5\x8A\xA8 Velmora",
      "\xE6\xAD\xA3\xE5\x9C\xA8\xE5\x87\x86\xE5\xA4\x87\xE6\x9C\xAC\xE5\x9C\xB0\xE8\xBF\x90\xE8"
      "\xA1\x8C\xE7\x8E\xAF\xE5\xA2\x83\xE5\xB9\xB6\xE5\x90\xAF\xE5\x8A\xA8\xE6\x9C\x8D\xE5\x8A"
      "\xA1\xEF\xBC\x8C\xE8\xBF\x99\xE5\x8F\xAF\xE8\x83\xBD\xE9\x9C\x80\xE8\xA6\x81\xE4\xB8\x80"
      "\xE7\x82\xB9\xE6\x97\xB6\xE9\x97\xB4\xE3\x80\x82",
      "\xE6\xAD\xA3\xE5\x9C\xA8\xE6\x9E\x84\xE5\xBB\xBA\xE5\x89\x8D\xE7\xAB\xAF...",
      "\xE6\xAD\xA3\xE5\x9C\xA8\xE5\x90\xAF\xE5\x8A\xA8\xE6\x9C\xAC\xE5\x9C\xB0\xE6\x9C\x8D\xE5"
      "\x8A\xA1...",
      "\xE6\xAD\xA3\xE5\x9C\xA8\xE7\xAD\x89\xE5\xBE\x85\xE5\x81\xA5\xE5\xBA\xB7\xE6\xA3\x80\xE6"
      "\x9F\xA5...",
      "\xE5\x88\x9D\xE5\xA7\x8B\xE5\x8C\x96\xE5\xB7\xB2\xE7\xBB\x8F\xE5\x9C\xA8\xE8\xBF\x9B\xE8"
      "\xA1\x8C\xE4\xB8\xAD\xE3\x80\x82",
      "\xE6\xAD\xA3\xE5\x9C\xA8\xE7\xAD\x89\xE5\xBE\x85\xE6\x9C\xAC\xE5\x9C\xB0\xE6\x9C\x8D\xE5"
      "\x8A\xA1\xE5\xB0\xB1\xE7\xBB\xAA\xE3\x80\x82",
      "Velmora \xE5\x90\xAF\xE5\x8A\xA8\xE5\xA4\xB1\xE8\xB4\xA5",
      "\xE5\x81\xA5\xE5\xBA\xB7\xE6\xA3\x80\xE6\x9F\xA5\xE8\xB6\x85\xE6\x97\xB6\xE3\x80\x82\xE8"
      "\xAF\xB7\xE6\x9F\xA5\xE7\x9C\x8B\xE5\xBA\x94\xE7\x94\xA8\xE6\x95\xB0\xE6\x8D\xAE\xE7\x9B"
      "\xAE\xE5\xBD\x95 logs/tray.log\xE3\x80\x82",
  };
  // The texts are compared in member order, so a swapped pair of texts fails the test.
  EXPECT_EQ(fields(SHELL_TEXTS_EN), en);
  EXPECT_EQ(fields(SHELL_TEXTS_ZH), zh);
}

}  // namespace
}  // namespace velmora
