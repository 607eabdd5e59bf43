// The texts the tests expect, per locale, written out independently of the pages' own tables.
export const TEXTS = {
  en: {
    lang: "en",
    status: { defaultTitle: "Starting...", defaultMessage: "NAVO is preparing local services. Please wait." },
    backups: {
      title: "Backups",
      create: "Save Current Version",
      creating: "Saving...",
      refresh: "Refresh List",
      latest: "History",
      empty: "There are no backups yet. Save the first version with the button above.",
      notePlaceholder: "Add a note for this backup, for example: fixed the welcome page",
      rollbackPlaceholder: "Type ROLLBACK to confirm",
      rollback: "Rollback to This Version",
      rollingBack: "Rolling back...",
      cancel: "Cancel",
      rollbackRequested: "Submitted. NAVO is restarting.",
      loadFailed: "Failed to load backups.",
    },
    about: {
      title: "About",
      version: "Version",
      website: "Website",
      community: "Community",
      labMore: "Learn More",
      resetAction: "Reset",
      resetting: "Resetting...",
      resetConfirm:
        "This will permanently delete local Velmora data, including chats, apps, settings, files, and backups. This cannot be undone. Continue?",
      resetStarted: "Stopping services and deleting local data...",
      resetSubmitted: "Reset started. Velmora will initialize again.",
      resetFailed: "Reset failed:",
      resetUnavailable: "Reset command is not available in this environment.",
    },
  },
  zh: {
    lang: "zh",
    status: { defaultTitle: "正在启动…", defaultMessage: "NAVO 正在准备本地服务，请稍候。" },
    backups: {
      title: "备份",
      create: "保存当前版本",
      creating: "保存中…",
      refresh: "刷新列表",
      latest: "历史记录",
      empty: "还没有任何备份，点击上方按钮保存第一个版本。",
      notePlaceholder: "为这次备份添加说明，例如：修复了欢迎页",
      rollbackPlaceholder: "输入 ROLLBACK 确认",
      rollback: "回到这个版本",
      rollingBack: "正在回滚…",
      cancel: "取消",
      rollbackRequested: "已提交，NAVO 正在重启。",
      loadFailed: "读取备份记录失败。",
    },
    about: {
      title: "关于",
      version: "版本",
      website: "官网",
      community: "社区",
      labMore: "了解更多",
      resetAction: "重置",
      resetting: "重置中…",
      resetConfirm:
        "这会彻底删除本机 Velmora 数据，包括聊天记录、应用、设置、文件和备份。此操作不可恢复。确定继续？",
      resetStarted: "正在停止服务并清理本地数据…",
      resetSubmitted: "已开始重置，Velmora 会重新初始化。",
      resetFailed: "重置失败：",
      resetUnavailable: "当前环境不支持重置命令。",
    },
  },
};

// The shell's script that hands a status to the page, retrying until the page defines its hook.
export const statusScript = (payload) =>
  [
    "(function apply(tries) {",
    "            if (window.__NAVO_STATUS_SET__) {",
    `                window.__NAVO_STATUS_SET__(${JSON.stringify(payload)});`,
    "            } else if (tries < 60) {",
    "                setTimeout(function() { apply(tries + 1); }, 50);",
    "            }",
    "        })(0);",
  ].join("\n");

// The shell's guarded call that hands the version to the about page.
export const aboutScript = (payload) =>
  `window.__NAVO_ABOUT_SET__ && window.__NAVO_ABOUT_SET__(${JSON.stringify(payload)});`;
