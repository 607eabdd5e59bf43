import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { TEXTS, statusScript } from "./support/expected.mjs";
import { classesOf, colourOf, textOf } from "./support/suite.mjs";

// Title → page state. Error words win over ready words; plain substring tests, any letter case.
const STATE_CASES = [
  ["Starting Velmora", "loading"],
  ["正在启动 Velmora", "loading"],
  ["Rollback Backup", "loading"],
  ["回滚备份", "loading"],
  ["Rollback Failed", "error"],
  ["回滚失败", "error"],
  ["Velmora Startup Failed", "error"],
  ["Velmora 启动失败", "error"],
  ["BUILD FAILED", "error"],
  ["Unexpected ERROR", "error"],
  ["配置错误", "error"],
  ["failing though ready", "error"],
  ["Services Ready", "ready"],
  ["already there", "ready"],
  ["服务已就绪", "ready"],
  ["构建完成", "ready"],
  ["备份成功", "ready"],
  ["Preparing", "loading"],
];

// Payload → shown title and message; each falls back to its default on its own.
const FALLBACK_CASES = [
  [{}, null, null],
  [{ title: "", message: "" }, null, null],
  [{ title: "", message: "Building the front end." }, null, "Building the front end."],
  [{ message: "Building the front end." }, null, "Building the front end."],
  [{ title: "Starting Velmora" }, "Starting Velmora", null],
  [{ title: "Starting Velmora", message: "" }, "Starting Velmora", null],
  [{ title: "Starting Velmora", message: "Waiting." }, "Starting Velmora", "Waiting."],
];

const setStatus = (page, payload) => page.evaluate((value) => window.__NAVO_STATUS_SET__(value), payload);

const bodyState = (page) => classesOf(page, "body");

const runningAnimations = (page, selector) =>
  page.locator(selector).evaluate((node) => node.getAnimations().map((animation) => animation.animationName));

export function statusCases(suite) {
  describe("status page", () => {
    it("starts in the defaults and the loading state in both languages", async () => {
      const page = await suite.open("index.html");
      for (const locale of ["en", "zh"]) {
        const texts = TEXTS[locale].status;
        await suite.navigate(page, `index.html?locale=${locale}`);
        assert.equal(await textOf(page, "status-title"), texts.defaultTitle);
        assert.equal(await textOf(page, "status-message"), texts.defaultMessage);
        assert.equal(await textOf(page, "shell-brand"), "Velmora");
        assert.deepEqual(await bodyState(page), ["boot", "boot-loading"]);
        assert.equal(await page.title(), texts.defaultTitle);
        assert.equal(await page.evaluate(() => document.documentElement.lang), locale);
        assert.deepEqual(await runningAnimations(page, ".boot-progress-fill"), ["boot-progress-sweep"]);
        assert.equal(
          await page.locator(".boot-icon").evaluate((node) => node.naturalWidth > 0 && !node.draggable),
          true,
        );
        await suite.screenshot(page, `status-${locale}`);
      }
    });

    it("derives the state from the title", async () => {
      const page = await suite.open("index.html?locale=en");
      for (const [title, state] of STATE_CASES) {
        await setStatus(page, { title, message: "details" });
        assert.deepEqual(await bodyState(page), ["boot", `boot-${state}`], title);
        assert.equal(await textOf(page, "status-title"), title);
        assert.equal(await page.title(), title);
      }
      const direct = await page.evaluate(async () => {
        const { resolveState } = await import("/main.js");
        return [resolveState(undefined), resolveState(""), resolveState("Ready")];
      });
      assert.deepEqual(direct, ["loading", "loading", "ready"]);
    });

    it("falls back to the default title and message independently", async () => {
      const page = await suite.open("index.html");
      for (const locale of ["en", "zh"]) {
        const texts = TEXTS[locale].status;
        await suite.navigate(page, `index.html?locale=${locale}`);
        for (const [payload, title, message] of FALLBACK_CASES) {
          await setStatus(page, { title: "Rollback Failed", message: "previous" });
          await setStatus(page, payload);
          const shown = [await textOf(page, "status-title"), await textOf(page, "status-message")];
          assert.deepEqual(shown, [title ?? texts.defaultTitle, message ?? texts.defaultMessage], JSON.stringify(payload));
          assert.deepEqual(await bodyState(page), ["boot", "boot-loading"], JSON.stringify(payload));
        }
      }
    });

    it("shows texts as plain text, line feeds on their own lines", async () => {
      const page = await suite.open("index.html?locale=en");
      await setStatus(page, { title: "<b>Starting</b>", message: "one line" });
      const oneLine = await page.locator("#status-message").evaluate((node) => node.getBoundingClientRect().height);
      await setStatus(page, { title: "<b>Starting</b>", message: "Startup failed: first\nsecond <i>x</i>" });
      assert.equal(await textOf(page, "status-title"), "<b>Starting</b>");
      assert.equal(await page.locator("#status-title b, #status-message i").count(), 0);
      const twoLines = await page.locator("#status-message").evaluate((node) => ({
        text: node.textContent,
        height: node.getBoundingClientRect().height,
      }));
      assert.equal(twoLines.text, "Startup failed: first\nsecond <i>x</i>");
      assert.ok(Math.abs(twoLines.height - 2 * oneLine) < 2, `heights ${oneLine} and ${twoLines.height}`);
    });

    it("switches the looks between error, loading and ready", async () => {
      const page = await suite.open("index.html?locale=zh");
      await setStatus(page, { title: "Velmora 启动失败", message: "Startup failed: build failed" });
      assert.equal(await colourOf(page, "#status-title"), "rgb(220, 38, 38)");
      assert.deepEqual(await runningAnimations(page, ".boot-progress-fill"), []);
      assert.deepEqual(await runningAnimations(page, ".boot-icon"), []);
      assert.equal(
        await page.locator(".boot-progress-fill").evaluate((node) => node.offsetWidth === node.parentElement.offsetWidth),
        true,
      );
      await suite.screenshot(page, "status-error-zh");

      await setStatus(page, { title: "正在启动 Velmora", message: "" });
      assert.deepEqual(await bodyState(page), ["boot", "boot-loading"]);
      assert.equal(await colourOf(page, "#status-title"), "rgba(0, 0, 0, 0.72)");
      assert.deepEqual(await runningAnimations(page, ".boot-progress-fill"), ["boot-progress-sweep"]);
      assert.deepEqual(await runningAnimations(page, ".boot-icon"), ["boot-icon-breathe"]);

      await setStatus(page, { title: "服务已就绪" });
      assert.deepEqual(await runningAnimations(page, ".boot-progress-fill"), []);
      assert.deepEqual(await runningAnimations(page, ".boot-icon"), ["boot-icon-breathe"]);
    });

    it("takes the shell's status while the brand image is still loading", async () => {
      let releaseImage;
      const imageHeld = new Promise((resolve) => (releaseImage = resolve));
      const page = await suite.open("index.html?locale=en", {
        initScripts: [statusScript({ title: "Building", message: "Building the front end." })],
        waitUntil: "domcontentloaded",
        prepare: (target) =>
          target.route("**/brand-icon.png", async (route) => {
            await imageHeld;
            await route.continue().catch(() => {});
          }),
      });
      await page.waitForFunction(() => document.getElementById("status-title").textContent === "Building");
      assert.equal(await textOf(page, "status-message"), "Building the front end.");
      assert.equal(await page.locator(".boot-icon").evaluate((node) => node.complete), false);
      releaseImage();
    });
  });
}
