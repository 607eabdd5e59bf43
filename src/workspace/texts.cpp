/*
 * Holds the English and Chinese tables of shell texts and picks one of them by the process locale.
 */
#include "workspace/texts.hpp"

#include "workspace/locale.hpp"

namespace velmora {

// The designated initializers follow the member order of ShellTexts, and both tables set every
// member. Each view points at a string literal, so the texts stay valid for the whole process.
const ShellTexts SHELL_TEXTS_EN = {
    .open_label = "Open",
    .restart_label = "Restart",
    .backups_label = "Backups",
    .about_label = "About",
    .quit_label = "Quit",
    .app_name = "Velmora",
    .backup_created = "Backup created.",
    .no_changes = "There are no changes to back up.",
    .rollback_title = "Rollback Backup",
    .rollback_failed = "Rollback Failed",
    .rollback_confirm = "Type ROLLBACK to confirm.",
    .starting_title = "Starting Velmora",
    .starting_message =
        "Preparing the local workspace and starting services. This may take a moment.",
    .building_frontend = "Building frontend...",
    .starting_services = "Starting local services...",
    .waiting_health = "Waiting for health check...",
    .init_in_progress = "Initialization is already in progress.",
    .waiting_ready = "Waiting for local services to become ready.",
    .startup_failed_title = "Velmora Startup Failed",
    .health_timeout = "Health check timed out. See logs/tray.log in the app data directory.",
};

const ShellTexts SHELL_TEXTS_ZH = {
    .open_label = "打开",
    .restart_label = "重启",
    .backups_label = "备份",
    .about_label = "关于",
    .quit_label = "退出",
    .app_name = "Velmora",
    .backup_created = "备份已创建。",
    .no_changes = "当前没有需要备份的改动。",
    .rollback_title = "回滚备份",
    .rollback_failed = "回滚失败",
    .rollback_confirm = "请输入 ROLLBACK 以确认。",
    .starting_title = "正在启动 Velmora",
    .starting_message = "正在准备本地运行环境并启动服务，这可能需要一点时间。",
    .building_frontend = "正在构建前端...",
    .starting_services = "正在启动本地服务...",
    .waiting_health = "正在等待健康检查...",
    .init_in_progress = "初始化已经在进行中。",
    .waiting_ready = "正在等待本地服务就绪。",
    .startup_failed_title = "Velmora 启动失败",
    .health_timeout = "健康检查超时。请查看应用数据目录 logs/tray.log。",
};

// locale_is_set is checked first, so locale() is read only once a locale exists. Any value other
// than exactly "zh" gives English, a regional form such as "zh-CN" included.
const ShellTexts& current_texts() {
  return locale_is_set() && locale() == "zh" ? SHELL_TEXTS_ZH : SHELL_TEXTS_EN;
}

}  // namespace velmora
