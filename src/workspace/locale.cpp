#include "workspace/locale.hpp"

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "os/clock.hpp"
#include "os/file_io.hpp"
#include "os/regular_file.hpp"
#include "os/text.hpp"
#include "workspace/paths.hpp"

namespace velmora {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The complete new settings file beside the old one, until it replaces it.
constexpr std::string_view STAGED_SETTINGS_NAME = ".settings.json.staged";

// LOCALE: set once; the winning string is never freed or changed, so readers need no lock.
std::atomic<const std::string*> locale_cell{nullptr};

std::mutex hook_mutex;
std::function<void()> read_hook;  // guarded by hook_mutex

void call_read_hook() {
  std::function<void()> hook;
  {
    std::lock_guard hold(hook_mutex);
    hook = read_hook;
  }
  if (hook) hook();
}

// One JSON value with only JSON white space around it, from UTF-8 text without a byte order mark.
// Anything but a regular file of a sane size at the path gives nothing, at once.
std::optional<json> parse_settings(const fs::path& path) {
  auto bytes = os::read_regular_file(path, WORKSPACE_FILE_MAX_BYTES);
  if (!bytes || !os::is_valid_utf8(*bytes)) return std::nullopt;
  if (bytes->starts_with("\xEF\xBB\xBF")) return std::nullopt;
  json value = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Writes `bytes` in full beside `path` and moves them over it only when `replace_if` holds.
// Everything slow (the write and its flush to disk) comes before the question, so that only one
// rename follows the answer. The new file takes the permissions of a regular file there (a link
// to one followed); a file that may not be written, or a directory, stays as it is, as a direct
// write would leave it. Anything else there (a pipe, a device, a link to one) is replaced.
Result<void> replace_file_if(const fs::path& path, std::string_view bytes,
                             const std::function<bool()>& replace_if) {
  std::error_code ec;
  const fs::file_status old = fs::status(path, ec);
  const bool regular = fs::is_regular_file(old);
  if (fs::is_directory(old) ||
      (regular && (old.permissions() & fs::perms::owner_write) == fs::perms::none)) {
    return os::write_file_atomic(path, bytes);  // refused without touching the file
  }
  const fs::path staged = path.parent_path() / STAGED_SETTINGS_NAME;
  (void)os::remove_tree(staged);  // left behind by a process that died here
  if (auto written = os::write_file_atomic(staged, bytes); !written) return written;
  if (regular) fs::permissions(staged, old.permissions(), ec);
  if (!replace_if()) {
    (void)os::remove_tree(staged);
    return fail(std::string(SETTINGS_NOT_REPLACED));
  }
  auto renamed = os::rename_path(staged, path);
  if (!renamed) (void)os::remove_tree(staged);
  return renamed;
}

}  // namespace

std::string_view locale() {
  const std::string* value = locale_cell.load(std::memory_order_acquire);
  return value != nullptr ? std::string_view(*value) : std::string_view("en");
}

bool locale_is_set() { return locale_cell.load(std::memory_order_acquire) != nullptr; }

bool set_locale_once(std::string value) {
  auto* candidate = new std::string(std::move(value));
  const std::string* expected = nullptr;
  if (locale_cell.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) {
    return true;
  }
  delete candidate;
  return false;
}

void reset_locale_for_testing() {
  // The old value stays allocated (a reader may still hold a view of it) and reachable, so that
  // leak checkers do not report it.
  static auto* const retired = new std::vector<const std::string*>();
  if (const std::string* old = locale_cell.exchange(nullptr, std::memory_order_acq_rel)) {
    retired->push_back(old);
  }
}

std::optional<std::string> normalize_locale(std::string_view tag) {
  const std::string trimmed = os::trim_white_space(tag);
  if (trimmed.empty()) return std::nullopt;
  const std::string lowered = os::ascii_lower(trimmed);
  if (lowered.size() == 1) return std::nullopt;
  if (lowered.starts_with("zh")) return "zh";
  if (lowered.starts_with("en")) return "en";
  return std::nullopt;
}

fs::path locale_settings_path(const fs::path& base) { return base / ".navo" / "settings.json"; }

void set_settings_read_hook(std::function<void()> hook) {
  std::lock_guard hold(hook_mutex);
  read_hook = std::move(hook);
}

std::optional<std::string> read_settings_locale(const fs::path& path) {
  const auto value = parse_settings(path);
  call_read_hook();
  if (!value || !value->is_object()) return std::nullopt;
  const auto member = value->find("locale");
  if (member == value->end() || !member->is_string()) return std::nullopt;
  return normalize_locale(member->get_ref<const std::string&>());
}

std::string settings_text(const json& object, std::string_view locale_text) {
  std::string text;
  try {
    // The object's map keeps keys in byte order at every level.
    text = object.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    text = fmt::format("{{\n  \"locale\": \"{}\"\n}}", locale_text);
  }
  text.push_back('\n');
  return text;
}

Result<void> write_locale_settings(const fs::path& base, std::string_view locale_text,
                                   const std::function<bool()>& replace_if) {
  const fs::path path = locale_settings_path(base);
  if (auto made = os::create_dirs(path.parent_path()); !made) return made;

  json object = json::object();
  if (auto existing = parse_settings(path); existing && existing->is_object()) {
    object = std::move(*existing);
  }
  // A locale that is not UTF-8 cannot be a JSON string; the fixed form below then carries it.
  object["locale"] = std::string(locale_text);
  object["appliedAt"] = fmt::format("{}", os::unix_seconds());
  const std::string text = settings_text(object, locale_text);
  if (!replace_if) return os::write_file_atomic(path, text);
  return replace_file_if(path, text, replace_if);
}

std::string current_locale(const platform::App& app) {
  if (locale_is_set()) return std::string(locale());

  const fs::path workspace = workspace_dir(app);
  std::optional<std::string> chosen = read_settings_locale(locale_settings_path(workspace));
  if (!chosen) {
    const std::vector<std::string> preferred = app.preferred_languages();
    if (!preferred.empty()) chosen = normalize_locale(preferred.front());
    if (!chosen) chosen = "en";
    (void)os::create_dirs(workspace / ".navo");
    (void)write_locale_settings(workspace, *chosen);
  }
  set_locale_once(*chosen);
  return *chosen;
}

}  // namespace velmora
