import { describe, it } from "node:test";
import assert from "node:assert/strict";

// A sample of each style table, read back as computed styles: the sheets (and the shared sheet
// they import) load and their rules apply to the right elements.
const LOOKS = {
  "index.html": [
    ["body", "background-color", "rgb(247, 243, 238)"],
    [".boot-icon", "width", "88px"],
    [".boot-brand", "text-transform", "uppercase"],
    [".boot-progress", "width", "220px"],
    [".boot-progress-track", "height", "2px"],
    [".boot-status", "max-width", "420px"],
    [".boot-message", "white-space", "pre-wrap"],
    [".boot-glow", "pointer-events", "none"],
  ],
  "backups.html": [
    ["html", "font-size", "15px"],
    ["body", "overflow", "hidden"],
    [".shell-brand", "letter-spacing", "1.8px"],
    ["#page-title", "font-size", "22px"],
    ["#backup-create-button", "background-color", "rgb(34, 34, 34)"],
    ["#backup-refresh-button", "padding", "5px 12px"],
    [".list-card", "border-radius", "18px 18px 0px 0px"],
    ["#backup-feedback", "margin-top", "-6px"],
    ["#backup-empty", "text-align", "center"],
    ["#rollback-panel", "z-index", "100"],
    ["#rollback-panel", "opacity", "0"],
    [".modal", "width", "400px"],
    ["#rollback-confirm-button", "background-color", "rgb(220, 38, 38)"],
    [".modal-confirm-label code", "font-weight", "700"],
  ],
  "about.html": [
    [".about-page", "gap", "18px"],
    [".about-page", "padding", "26px 28px 22px"],
    ["#shell-brand", "font-size", "20px"],
    ["#about-version", "font-size", "12.5px"],
    ["#website-link", "border-radius", "12px"],
    ["#website-url", "text-overflow", "ellipsis"],
    [".about-danger", "border-radius", "14px"],
    ["#reset-button", "background-color", "rgb(157, 36, 36)"],
    ["#about-tagline", "font-weight", "600"],
    ["#about-more", "column-gap", "4px"],
  ],
};

export function looksCases(suite) {
  describe("style sheets", () => {
    it("apply their rules on every page", async () => {
      for (const [file, looks] of Object.entries(LOOKS)) {
        const page = await suite.open(`${file}?locale=en`);
        for (const [selector, property, value] of looks) {
          const computed = await page
            .locator(selector)
            .first()
            .evaluate((node, name) => getComputedStyle(node).getPropertyValue(name), property);
          assert.equal(computed, value, `${file} ${selector} ${property}`);
        }
      }
    });
  });
}
