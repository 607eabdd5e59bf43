// The status page: shows the shell's start-up progress through __NAVO_STATUS_SET__.
import { shellLanguage } from "./language.js";

const ERROR_WORDS = ["失败", "错误", "fail", "error"];
const READY_WORDS = ["就绪", "ready", "完成", "成功"];
const STATE_CLASSES = ["boot-loading", "boot-ready", "boot-error"];

// Error words win over ready words; both are plain substring tests.
export function resolveState(title) {
  const text = String(title ?? "").toLowerCase();
  if (ERROR_WORDS.some((word) => text.includes(word))) return "error";
  if (READY_WORDS.some((word) => text.includes(word))) return "ready";
  return "loading";
}

export function applyState(state) {
  document.body.classList.remove(...STATE_CLASSES);
  document.body.classList.add(`boot-${state}`);
}

const textOr = (value, fallback) => (typeof value === "string" && value !== "" ? value : fallback);

function showStatus(title, message) {
  document.getElementById("status-title").textContent = title;
  document.getElementById("status-message").textContent = message;
  document.title = title;
  applyState(resolveState(title));
}

document.addEventListener(
  "DOMContentLoaded",
  () => {
    const { status } = shellLanguage;
    document.documentElement.lang = shellLanguage.lang;
    document.getElementById("shell-brand").textContent = shellLanguage.brand;
    showStatus(status.defaultTitle, status.defaultMessage);

    window.__NAVO_STATUS_SET__ = (payload) => {
      const { title, message } = payload ?? {};
      showStatus(textOr(title, status.defaultTitle), textOr(message, status.defaultMessage));
    };
  },
  { once: true },
);
