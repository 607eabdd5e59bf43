// The process locale ("zh" or "en"), decided once at setup and stored in the workspace's
// .navo/settings.json.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "platform/result.hpp"

namespace velmora {

// LOCALE: the process locale, "en" while it is unset. Lock-free; the text never changes once set.
std::string_view locale();
// Whether LOCALE has been set.
bool locale_is_set();
// Stores `value` in LOCALE unless it is set already; returns whether this call stored it.
bool set_locale_once(std::string value);
// Clears LOCALE again (tests only; no reader may run at the same time).
void reset_locale_for_testing();

// Fixes the process locale: the stored setting, else the user's first preferred language, else
// "en"; writes the setting file when it gave no locale. Never fails.
std::string current_locale(const platform::App& app);

// "zh" or "en" for a language tag by its first two letters (after trimming white space and
// lower-casing ASCII), or nothing.
std::optional<std::string> normalize_locale(std::string_view tag);

// base / .navo / settings.json
std::filesystem::path locale_settings_path(const std::filesystem::path& base);

// The normalised "locale" of a settings file, or nothing for any failure.
std::optional<std::string> read_settings_locale(const std::filesystem::path& path);

// Test seam: a hook that read_settings_locale calls on the reading thread once it has read the
// file, before it answers, so that a test can hold a start there. An empty hook removes it.
void set_settings_read_hook(std::function<void()> hook);

// Sets "locale" and "appliedAt" in base/.navo/settings.json, keeping every other member of an
// existing object, and rewrites the file (replaced in one step) with sorted keys. With
// `replace_if`, the new file is first written in full beside the old one and replaces it only
// when `replace_if` (asked right before the replacement) holds; otherwise it is removed again,
// the old file stays and the result is the error SETTINGS_NOT_REPLACED.
Result<void> write_locale_settings(const std::filesystem::path& base, std::string_view locale,
                                   const std::function<bool()>& replace_if = {});
inline constexpr std::string_view SETTINGS_NOT_REPLACED = "settings not replaced";

// The settings file's text for an object: two-space indent, sorted keys, one final line feed.
std::string settings_text(const nlohmann::json& object, std::string_view locale);

}  // namespace velmora
