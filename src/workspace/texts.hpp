// The shell's user-facing texts in English and Chinese.
#pragma once

#include <string_view>

namespace velmora {

struct ShellTexts {
  std::string_view open_label;
  std::string_view restart_label;
  std::string_view backups_label;
  std::string_view about_label;
  std::string_view quit_label;
  std::string_view app_name;
  std::string_view backup_created;
  std::string_view no_changes;
  std::string_view rollback_title;
  std::string_view rollback_failed;
  std::string_view rollback_confirm;
  std::string_view starting_title;
  std::string_view starting_message;
  std::string_view building_frontend;
  std::string_view starting_services;
  std::string_view waiting_health;
  std::string_view init_in_progress;
  std::string_view waiting_ready;
  std::string_view startup_failed_title;
  std::string_view health_timeout;
};

extern const ShellTexts SHELL_TEXTS_EN;
extern const ShellTexts SHELL_TEXTS_ZH;

// SHELL_TEXTS_ZH when the process locale is exactly "zh", SHELL_TEXTS_EN otherwise.
const ShellTexts& current_texts();

}  // namespace velmora
