// Every text the pages show, in English and Chinese. The table is chosen once,
// from the `locale` query parameter of the page address.

const freezeTable = (table) => {
  for (const value of Object.values(table)) {
    if (value && typeof value === "object") Object.freeze(value);
  }
  return Object.freeze(table);
};

const EN = freezeTable({
  lang: "en",
  brand: "Velmora",
  status: {
    defaultTitle: "Starting...",
    defaultMessage: "NAVO is preparing local services. Please wait.",
  },
  about: {
    title: "About",
    version: "Version",
    website: "Website",
    websiteUrl: "https://velmora.example/",
    community: "Community",
    communityUrl: "https://community.velmora.example/invite/navo",
    tagline: "NAVO — Your own web, running right here.",
    labMore: "Learn More",
    labMoreUrl: "https://velmora.example/navo/",
    resetTitle: "Reset Local Data",
    resetDesc: "Delete the local workspace, databases, files, settings, and backups, then restore defaults.",
    resetAction: "Reset",
    resetting: "Resetting...",
    resetConfirm:
      "This will permanently delete local Velmora data, including chats, apps, settings, files, and backups. This cannot be undone. Continue?",
    resetStarted: "Stopping services and deleting local data...",
    resetSubmitted: "Reset started. Velmora will initialize again.",
    resetFailed: "Reset failed:",
    resetUnavailable: "Reset command is not available in this environment.",
  },
  backups: {
    title: "Backups",
    subtitle: "Save the current version so you can return to it at any time.",
    notePlaceholder: "Add a note for this backup, for example: fixed the welcome page",
    create: "Save Current Version",
    creating: "Saving...",
    latest: "History",
    empty: "There are no backups yet. Save the first version with the button above.",
    targetLabel: "Target Version",
    rollbackTitle: "Confirm Rollback to This Version",
    rollbackHint: "All changes after this version will be lost, and NAVO will restart automatically.",
    rollbackPlaceholder: "Type ROLLBACK to confirm",
    rollback: "Rollback to This Version",
    rollingBack: "Rolling back...",
    cancel: "Cancel",
    refresh: "Refresh List",
    rollbackRequested: "Submitted. NAVO is restarting.",
    loadFailed: "Failed to load backups.",
  },
});

const ZH = freezeTable({
  lang: "zh",
  brand: "Velmora",
  status: {
    defaultTitle: "正在启动…",
    defaultMessage: "NAVO 正在准备本地服务，请稍候。",
  },
  about: {
    title: "关于",
    version: "版本",
    website: "官网",
    websiteUrl: "https://velmora.example/zh/",
    community: "社区",
    communityUrl: "https://community.velmora.example/invite/navo",
    tagline: "NAVO — 你自己的网络，就在本机运行。",
    labMore: "了解更多",
    labMoreUrl: "https://velmora.example/navo/",
    resetTitle: "重置本地数据",
    resetDesc: "删除本机 workspace、数据库、文件、设置和备份，恢复到初始状态。",
    resetAction: "重置",
    resetting: "重置中…",
    resetConfirm: "这会彻底删除本机 Velmora 数据，包括聊天记录、应用、设置、文件和备份。此操作不可恢复。确定继续？",
    resetStarted: "正在停止服务并清理本地数据…",
    resetSubmitted: "已开始重置，Velmora 会重新初始化。",
    resetFailed: "重置失败：",
    resetUnavailable: "当前环境不支持重置命令。",
  },
  backups: {
    title: "备份",
    subtitle: "保存当前版本，随时可以回到这里。",
    notePlaceholder: "为这次备份添加说明，例如：修复了欢迎页",
    create: "保存当前版本",
    creating: "保存中…",
    latest: "历史记录",
    empty: "还没有任何备份，点击上方按钮保存第一个版本。",
    targetLabel: "目标版本",
    rollbackTitle: "确认回到这个版本",
    rollbackHint: "这个版本之后的所有修改都将丢失，NAVO 会自动重启。",
    rollbackPlaceholder: "输入 ROLLBACK 确认",
    rollback: "回到这个版本",
    rollingBack: "正在回滚…",
    cancel: "取消",
    refresh: "刷新列表",
    rollbackRequested: "已提交，NAVO 正在重启。",
    loadFailed: "读取备份记录失败。",
  },
});

function resolveLocale() {
  try {
    const locale = new URLSearchParams(window.location.search).get("locale");
    if (locale === "zh" || locale === "en") return locale;
  } catch {
    // An unreadable address falls back to English.
  }
  return "en";
}

export const shellLanguage = resolveLocale() === "zh" ? ZH : EN;
