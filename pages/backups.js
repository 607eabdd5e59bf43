// The backups page: lists workspace snapshots, saves new ones and requests rollbacks.
import { shellLanguage } from "./language.js";

const copy = shellLanguage.backups;
const CONFIRM_WORD = "ROLLBACK";
const CONFIRM_FOCUS_DELAY_MS = 260;

const state = {
  lang: shellLanguage.lang,
  snapshots: [],
  selectedHash: null,
  createFeedback: "",
  createError: false,
  rollbackFeedback: "",
  rollbackError: false,
  creating: false,
  rollingBack: false,
};

const ELEMENT_IDS = {
  brand: "shell-brand",
  pageTitle: "page-title",
  pageSubtitle: "page-subtitle",
  note: "backup-note",
  createButton: "backup-create-button",
  feedback: "backup-feedback",
  listTitle: "backup-list-title",
  refreshButton: "backup-refresh-button",
  list: "backup-list",
  empty: "backup-empty",
  panel: "rollback-panel",
  rollbackTitle: "rollback-title",
  rollbackHint: "rollback-hint",
  targetLabel: "rollback-target-label",
  targetName: "rollback-target-name",
  targetHash: "rollback-target-hash",
  confirmInput: "rollback-confirm-input",
  rollbackFeedback: "rollback-feedback",
  cancelButton: "rollback-cancel-button",
  confirmButton: "rollback-confirm-button",
};

const el = {};

function invoke(command, args) {
  return window.__VELMORA__.core.invoke(command, args ?? {});
}

// Command rejections are plain strings; only thrown errors carry a message.
function rejectionMessage(error) {
  const message = error?.message;
  return typeof message === "string" ? message : "";
}

function snapshotLabel(snapshot) {
  const summary = typeof snapshot.summary === "string" ? snapshot.summary : "";
  return summary.trim() !== "" ? summary : snapshot.hash;
}

function confirmationMatches() {
  return el.confirmInput.value.trim() === CONFIRM_WORD;
}

function applyCopy() {
  document.documentElement.lang = state.lang;
  document.title = copy.title;
  el.brand.textContent = shellLanguage.brand;
  el.pageTitle.textContent = copy.title;
  el.pageSubtitle.textContent = copy.subtitle;
  el.note.placeholder = copy.notePlaceholder;
  el.createButton.textContent = state.creating ? copy.creating : copy.create;
  el.refreshButton.textContent = copy.refresh;
  el.listTitle.textContent = copy.latest;
  el.empty.textContent = copy.empty;
  el.rollbackTitle.textContent = copy.rollbackTitle;
  el.rollbackHint.textContent = copy.rollbackHint;
  el.targetLabel.textContent = copy.targetLabel;
  el.confirmInput.placeholder = copy.rollbackPlaceholder;
  el.cancelButton.textContent = copy.cancel;
}

function snapshotRow(snapshot) {
  const item = document.createElement("li");
  item.className = "list-item";

  const main = document.createElement("div");
  main.className = "list-main";
  const title = document.createElement("div");
  title.className = "list-title";
  title.textContent = snapshotLabel(snapshot);
  const meta = document.createElement("div");
  meta.className = "list-meta";
  meta.textContent = snapshot.hash;
  main.append(title, meta);

  const actions = document.createElement("div");
  actions.className = "list-item-actions";
  const button = document.createElement("button");
  button.className = "button button-secondary list-item-button";
  button.type = "button";
  button.textContent = copy.rollback;
  button.addEventListener("click", () => openRollbackModal(snapshot.hash));
  actions.append(button);

  item.append(main, actions);
  return item;
}

function renderSnapshots() {
  el.list.replaceChildren();
  if (state.snapshots.length === 0) {
    el.empty.classList.remove("hidden");
    return;
  }
  el.empty.classList.add("hidden");
  el.list.append(...state.snapshots.map(snapshotRow));
}

function renderFeedback(line, text, isError) {
  line.textContent = text;
  line.classList.toggle("feedback-error", text !== "" && isError);
}

function renderRollbackModal() {
  const selected = state.snapshots.find((snapshot) => snapshot.hash === state.selectedHash);
  el.panel.classList.toggle("visible", selected !== undefined);
  if (selected === undefined) return;

  el.targetName.textContent = snapshotLabel(selected);
  el.targetHash.textContent = selected.hash;
  el.confirmButton.textContent = state.rollingBack ? copy.rollingBack : copy.rollback;
  el.confirmButton.disabled = state.rollingBack || !confirmationMatches();
  el.rollbackFeedback.textContent = state.rollbackFeedback;
  el.rollbackFeedback.className = "modal-feedback";
  if (state.rollbackFeedback !== "") {
    el.rollbackFeedback.classList.add(state.rollbackError ? "error" : "success");
  }
}

function render() {
  applyCopy();
  renderSnapshots();
  renderFeedback(el.feedback, state.createFeedback, state.createError);
  el.createButton.disabled = state.creating;
  el.refreshButton.disabled = state.creating || state.rollingBack;
  el.confirmInput.disabled = state.rollingBack;
  el.cancelButton.disabled = state.rollingBack;
  el.confirmButton.disabled = state.rollingBack || !confirmationMatches();
  renderRollbackModal();
}

function openRollbackModal(hash) {
  state.selectedHash = hash;
  state.rollbackFeedback = "";
  state.rollbackError = false;
  el.confirmInput.value = "";
  renderRollbackModal();
  // The dialog's entrance takes .25 s; focus the field once it has settled.
  setTimeout(() => el.confirmInput.focus(), CONFIRM_FOCUS_DELAY_MS);
}

function closeRollbackModal() {
  state.selectedHash = null;
  state.rollbackFeedback = "";
  state.rollbackError = false;
  el.confirmInput.value = "";
  render();
}

async function refreshSnapshots() {
  try {
    const snapshots = await invoke("list_snapshots_command");
    state.snapshots = Array.isArray(snapshots) ? snapshots : [];
    if (!state.snapshots.some((snapshot) => snapshot.hash === state.selectedHash)) {
      state.selectedHash = null;
    }
  } catch (error) {
    state.createFeedback = rejectionMessage(error) || copy.loadFailed;
    state.createError = true;
  }
  render();
}

async function createSnapshot() {
  if (state.creating) return;
  state.creating = true;
  state.createFeedback = "";
  state.createError = false;
  render();

  const note = el.note.value.trim();
  let saved = false;
  try {
    const text = await invoke("create_snapshot_command", { note: note === "" ? null : note });
    el.note.value = "";
    state.createFeedback = text == null ? "" : String(text);
    state.createError = false;
    saved = true;
  } catch (error) {
    state.createFeedback = rejectionMessage(error) || String(error);
    state.createError = true;
  }
  if (saved) await refreshSnapshots();

  state.creating = false;
  render();
}

async function rollbackSelected() {
  if (state.selectedHash === null || state.rollingBack) return;
  state.rollingBack = true;
  state.rollbackFeedback = "";
  state.rollbackError = false;
  render();

  try {
    await invoke("rollback_snapshot_command", {
      hash: state.selectedHash,
      confirmation: el.confirmInput.value.trim(),
    });
    state.rollbackFeedback = copy.rollbackRequested;
    state.rollbackError = false;
    el.confirmInput.value = "";
  } catch (error) {
    state.rollbackFeedback = rejectionMessage(error) || String(error);
    state.rollbackError = true;
  }

  state.rollingBack = false;
  render();
}

document.addEventListener(
  "DOMContentLoaded",
  () => {
    for (const [key, id] of Object.entries(ELEMENT_IDS)) el[key] = document.getElementById(id);

    el.createButton.addEventListener("click", createSnapshot);
    el.refreshButton.addEventListener("click", refreshSnapshots);
    el.confirmButton.addEventListener("click", rollbackSelected);
    el.cancelButton.addEventListener("click", closeRollbackModal);
    el.panel.addEventListener("click", (event) => {
      if (event.target === el.panel) closeRollbackModal();
    });
    el.confirmInput.addEventListener("input", () => {
      el.confirmButton.disabled = state.rollingBack || !confirmationMatches();
    });

    render();
    refreshSnapshots();
  },
  { once: true },
);
