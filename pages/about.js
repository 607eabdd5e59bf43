// The about page: version, product links and the local data reset.
import { shellLanguage } from "./language.js";

const copy = shellLanguage.about;

const state = {
  clientVersion: "",
  resetting: false,
};

const ELEMENT_IDS = {
  brand: "shell-brand",
  version: "about-version",
  websiteLink: "website-link",
  websiteLabel: "website-label",
  websiteUrl: "website-url",
  communityLink: "community-link",
  communityLabel: "community-label",
  communityUrl: "community-url",
  resetTitle: "reset-title",
  resetDesc: "reset-desc",
  resetStatus: "reset-status",
  resetButton: "reset-button",
  tagline: "about-tagline",
  more: "about-more",
  moreLabel: "about-more-label",
};

const el = {};

const pageApi = () => window.__VELMORA__;

function render() {
  document.documentElement.lang = shellLanguage.lang;
  document.title = copy.title;
  el.brand.textContent = shellLanguage.brand;
  el.version.textContent = state.clientVersion !== "" ? `${copy.version} ${state.clientVersion}` : copy.version;

  el.websiteLabel.textContent = copy.website;
  el.websiteUrl.textContent = copy.websiteUrl;
  el.websiteLink.dataset.url = copy.websiteUrl;
  el.communityLabel.textContent = copy.community;
  el.communityUrl.textContent = copy.communityUrl;
  el.communityLink.dataset.url = copy.communityUrl;

  el.tagline.textContent = copy.tagline;
  el.moreLabel.textContent = copy.labMore;
  el.more.dataset.url = copy.labMoreUrl;

  el.resetTitle.textContent = copy.resetTitle;
  el.resetDesc.textContent = copy.resetDesc;
  el.resetButton.textContent = state.resetting ? copy.resetting : copy.resetAction;
  el.resetButton.disabled = state.resetting;
}

function openInNewContext(address) {
  window.open(address, "_blank", "noopener,noreferrer");
}

// Links leave the program through the opener; a new browsing context is the fallback.
function openExternal(address) {
  if (!address) return;
  const opener = pageApi()?.opener;
  if (typeof opener?.openUrl !== "function") {
    openInNewContext(address);
    return;
  }
  let opening;
  try {
    opening = opener.openUrl(address);
  } catch {
    openInNewContext(address);
    return;
  }
  Promise.resolve(opening).catch(() => openInNewContext(address));
}

function rejectionText(error) {
  const message = error?.message;
  return typeof message === "string" && message !== "" ? message : String(error);
}

async function resetLocalData() {
  if (state.resetting) return;
  if (!window.confirm(copy.resetConfirm)) return;

  const core = pageApi()?.core;
  if (typeof core?.invoke !== "function") {
    el.resetStatus.textContent = copy.resetUnavailable;
    return;
  }

  state.resetting = true;
  el.resetStatus.textContent = copy.resetStarted;
  render();
  try {
    await core.invoke("reset_local_data_command");
    // The shell is initialising again; the button stays disabled for the page's life.
    el.resetStatus.textContent = copy.resetSubmitted;
  } catch (error) {
    el.resetStatus.textContent = `${copy.resetFailed} ${rejectionText(error)}`.trim();
    state.resetting = false;
    render();
  }
}

document.addEventListener(
  "DOMContentLoaded",
  () => {
    for (const [key, id] of Object.entries(ELEMENT_IDS)) el[key] = document.getElementById(id);

    for (const link of [el.websiteLink, el.communityLink, el.more]) {
      link.addEventListener("click", (event) => {
        event.preventDefault();
        openExternal(link.dataset.url);
      });
    }
    el.resetButton.addEventListener("click", resetLocalData);

    window.__NAVO_ABOUT_SET__ = (payload = {}) => {
      const version = payload?.clientVersion;
      if (typeof version === "string" && version !== "") state.clientVersion = version;
      render();
    };

    render();
  },
  { once: true },
);
