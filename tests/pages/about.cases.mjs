import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { TEXTS, aboutScript } from "./support/expected.mjs";
import { recordedCalls, releaseHeld, textOf } from "./support/suite.mjs";

const LINKS = [
  { link: "website-link", clickOn: "website-url" },
  { link: "community-link", clickOn: "community-label" },
  { link: "about-more", clickOn: "about-more-label" },
];

const resetButton = async (page) => [
  await textOf(page, "reset-button"),
  await page.locator("#reset-button").isDisabled(),
];

// Clicks the reset button and answers the confirmation; resolves with the dialog's text.
async function clickReset(page, accept) {
  const asked = page.waitForEvent("dialog").then(async (dialog) => {
    const message = dialog.message();
    await (accept ? dialog.accept() : dialog.dismiss());
    return message;
  });
  await page.click("#reset-button");
  return asked;
}

const statusIs = (page, text) =>
  page.waitForFunction((expected) => document.getElementById("reset-status").textContent === expected, text);

export function aboutCases(suite) {
  describe("about page", () => {
    it("loads its texts and links in both languages and shows the version it is given", async () => {
      const page = await suite.open("about.html");
      for (const locale of ["en", "zh"]) {
        const texts = TEXTS[locale].about;
        await suite.navigate(page, `about.html?locale=${locale}`);
        assert.equal(await page.evaluate(() => document.documentElement.lang), locale);
        assert.equal(await page.title(), texts.title);
        assert.equal(await textOf(page, "shell-brand"), "Velmora");
        assert.equal(await textOf(page, "about-version"), texts.version);
        assert.equal(await textOf(page, "website-label"), texts.website);
        assert.equal(await textOf(page, "community-label"), texts.community);
        assert.equal(await textOf(page, "about-more-label"), texts.labMore);
        assert.match(await textOf(page, "about-tagline"), /^NAVO — /);
        for (const id of ["website", "community"]) {
          const url = await page.getAttribute(`#${id}-link`, "data-url");
          assert.equal(new URL(url).protocol, "https:");
          assert.equal(await textOf(page, `${id}-url`), url);
        }
        const moreUrl = await page.getAttribute("#about-more", "data-url");
        assert.equal(new URL(moreUrl).protocol, "https:");
        assert.equal((await textOf(page, "about-more")).includes(moreUrl), false);
        assert.equal(await textOf(page, "reset-status"), "");
        assert.deepEqual(await resetButton(page), [texts.resetAction, false]);

        await page.evaluate(aboutScript({ clientVersion: "0.1.150" }));
        assert.equal(await textOf(page, "about-version"), `${texts.version} 0.1.150`);
        await suite.screenshot(page, `about-${locale}`);
      }
    });

    it("keeps the version line until a payload brings a version", async () => {
      const VERSION_STEPS = [
        [undefined, "Version"],
        [{}, "Version"],
        [{ clientVersion: "0.1.150" }, "Version 0.1.150"],
        [{}, "Version 0.1.150"],
        [{ clientVersion: "" }, "Version 0.1.150"],
        [undefined, "Version 0.1.150"],
        [{ clientVersion: "0.2.0" }, "Version 0.2.0"],
      ];
      const page = await suite.open("about.html?locale=en");
      for (const [payload, shown] of VERSION_STEPS) {
        await page.evaluate((value) => window.__NAVO_ABOUT_SET__(...(value === undefined ? [] : [value])), payload);
        assert.equal(await textOf(page, "about-version"), shown, JSON.stringify(payload));
      }
    });

    it("opens links through the opener and falls back to a new browsing context", async () => {
      const OPENER_CASES = [
        { name: "opener succeeds", api: { answers: { openUrl: [{ resolve: null }] } }, viaOpener: true, fallback: false },
        { name: "opener refuses", api: { answers: { openUrl: [{ reject: "not allowed" }] } }, viaOpener: true, fallback: true },
        { name: "no opener", api: { opener: false }, viaOpener: false, fallback: true },
      ];
      for (const { name, api, viaOpener, fallback } of OPENER_CASES) {
        const page = await suite.open("about.html?locale=zh", { api });
        const address = page.url();
        const historyLength = await page.evaluate(() => history.length);
        const expected = [];
        for (const { link, clickOn } of LINKS) {
          const url = await page.getAttribute(`#${link}`, "data-url");
          await page.click(`#${clickOn}`);
          if (viaOpener) expected.push({ kind: "openUrl", url, extra: 0 });
          if (fallback) expected.push({ kind: "window.open", args: [url, "_blank", "noopener,noreferrer"] });
          await page.waitForFunction((count) => window.__double.calls.length >= count, expected.length);
        }
        assert.deepEqual(await recordedCalls(page), expected, name);
        assert.equal(page.url(), address, `${name}: the window stays where it was`);
        assert.equal(await page.evaluate(() => history.length), historyLength, name);
      }
    });

    it("resets after confirmation and reports each outcome", async () => {
      const texts = TEXTS.en.about;
      const page = await suite.open("about.html?locale=en", {
        api: {
          answers: {
            reset_local_data_command: [
              { reject: "failed to delete workspace (C:\\data)\n\t " },
              { rejectError: "disk busy" },
              { hold: true },
            ],
          },
        },
      });
      const resets = () => recordedCalls(page, { command: "reset_local_data_command" });

      assert.equal(await clickReset(page, false), texts.resetConfirm);
      assert.deepEqual(await resets(), []);
      assert.equal(await textOf(page, "reset-status"), "");
      assert.deepEqual(await resetButton(page), [texts.resetAction, false]);

      const FAILURES = ["Reset failed: failed to delete workspace (C:\\data)", "Reset failed: disk busy"];
      for (const [index, shown] of FAILURES.entries()) {
        await clickReset(page, true);
        await statusIs(page, shown);
        assert.deepEqual(await resetButton(page), [texts.resetAction, false]);
        assert.equal((await resets()).length, index + 1);
      }

      await clickReset(page, true);
      await statusIs(page, texts.resetStarted);
      assert.deepEqual(await resetButton(page), [texts.resetting, true]);
      await releaseHeld(page, { resolve: null });
      await statusIs(page, texts.resetSubmitted);
      assert.deepEqual(await resetButton(page), [texts.resetting, true]);
      assert.deepEqual(
        (await resets()).map((call) => [call.args, call.extra]),
        [["<none>", 0], ["<none>", 0], ["<none>", 0]],
      );

      await page.evaluate(aboutScript({ clientVersion: "0.1.150" }));
      assert.equal(await textOf(page, "reset-status"), texts.resetSubmitted);
      assert.deepEqual(await resetButton(page), [texts.resetting, true]);
    });

    it("reports an unavailable reset command and Chinese failures", async () => {
      const texts = TEXTS.zh.about;
      const unavailable = await suite.open("about.html?locale=zh", { api: { core: false } });
      assert.equal(await clickReset(unavailable, true), texts.resetConfirm);
      await statusIs(unavailable, texts.resetUnavailable);
      assert.deepEqual(await resetButton(unavailable), [texts.resetAction, false]);

      const failing = await suite.open("about.html?locale=zh", {
        api: { answers: { reset_local_data_command: [{ reject: "workspace refresh lock poisoned" }] } },
      });
      await clickReset(failing, true);
      await statusIs(failing, "重置失败： workspace refresh lock poisoned");
      assert.deepEqual(await resetButton(failing), [texts.resetAction, false]);
    });
  });
}
