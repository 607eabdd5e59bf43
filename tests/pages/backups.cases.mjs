import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { TEXTS } from "./support/expected.mjs";
import { classesOf, colourOf, recordedCalls, releaseHeld, textOf } from "./support/suite.mjs";

const SNAPSHOTS = [
  { hash: "9f3c2a1", summary: "Fixed the welcome page" },
  { hash: "77aa010", summary: "" },
  { hash: "5b6e0d4", summary: "   " },
  { hash: "31c0ffe", summary: "  <b>kept</b> as typed " },
];
// Labels: the summary untrimmed when it has text, else the hash.
const LABELS = ["Fixed the welcome page", "77aa010", "5b6e0d4", "  <b>kept</b> as typed "];

const RED = "rgb(220, 38, 38)";
const GREEN = "rgb(22, 163, 74)";
const MUTED = "rgba(0, 0, 0, 0.4)";

const rowsOf = (page) =>
  page.$$eval("#backup-list > li", (rows) =>
    rows.map((row) => ({
      classes: row.className,
      title: row.querySelector(".list-main > .list-title").textContent,
      hash: row.querySelector(".list-main > .list-meta").textContent,
      button: row.querySelector(".list-item-actions > button").textContent,
      buttonClasses: row.querySelector(".list-item-actions > button").className,
      buttonType: row.querySelector(".list-item-actions > button").type,
      markup: row.querySelectorAll("b").length,
    })),
  );

const emptyHintShown = (page) => page.locator("#backup-empty").isVisible();
const dialogOpen = async (page) => (await classesOf(page, "#rollback-panel")).includes("visible");
const disabled = (page, id) => page.locator(`#${id}`).isDisabled();
const idle = (page) => page.waitForFunction(() => !document.getElementById("backup-create-button").disabled);
const openDialogOn = (page, row) => page.locator("#backup-list > li").nth(row).locator("button").click();

async function confirmRollback(page, typed) {
  await page.fill("#rollback-confirm-input", typed);
  await page.click("#rollback-confirm-button");
}

// A click on the darkened backdrop, away from the dialog.
const clickBackdrop = (page) => page.mouse.click(8, 8);

export function backupsCases(suite) {
  describe("backups page", () => {
    it("loads its texts in both languages and shows the empty hint for an empty list", async () => {
      const page = await suite.open("backups.html", { api: { answers: { list_snapshots_command: [{ resolve: [] }] } } });
      for (const locale of ["en", "zh"]) {
        const texts = TEXTS[locale].backups;
        await suite.navigate(page, `backups.html?locale=${locale}`);
        assert.equal(await page.evaluate(() => document.documentElement.lang), locale);
        assert.equal(await page.title(), texts.title);
        assert.equal(await textOf(page, "page-title"), texts.title);
        assert.equal(await textOf(page, "backup-create-button"), texts.create);
        assert.equal(await textOf(page, "backup-refresh-button"), texts.refresh);
        assert.equal(await textOf(page, "backup-list-title"), texts.latest);
        assert.equal(await textOf(page, "backup-empty"), texts.empty);
        assert.equal(await textOf(page, "rollback-cancel-button"), texts.cancel);
        assert.equal(await page.getAttribute("#backup-note", "placeholder"), texts.notePlaceholder);
        assert.equal(await page.getAttribute("#rollback-confirm-input", "placeholder"), texts.rollbackPlaceholder);
        assert.equal(await page.getAttribute("#rollback-confirm-input", "autocomplete"), "off");
        assert.equal(await textOf(page, "backup-feedback"), "");
        assert.equal(await emptyHintShown(page), true);
        assert.equal(await page.locator("#backup-list > li").count(), 0);
        assert.equal(await dialogOpen(page), false);
        assert.deepEqual(await recordedCalls(page), [
          { kind: "invoke", command: "list_snapshots_command", args: {}, extra: 0 },
        ]);
      }
    });

    it("labels rows by summary or hash and shows the hint until the first load completes", async () => {
      const page = await suite.open("backups.html?locale=zh", {
        api: { answers: { list_snapshots_command: [{ hold: true }, { resolve: SNAPSHOTS }] } },
      });
      assert.equal(await emptyHintShown(page), true);
      await releaseHeld(page, { resolve: SNAPSHOTS });
      await page.waitForSelector("#backup-list > li");
      assert.equal(await emptyHintShown(page), false);
      const rows = await rowsOf(page);
      assert.deepEqual(
        rows.map((row) => [row.title, row.hash]),
        LABELS.map((label, index) => [label, SNAPSHOTS[index].hash]),
      );
      for (const row of rows) {
        assert.equal(row.classes, "list-item");
        assert.equal(row.button, TEXTS.zh.backups.rollback);
        assert.equal(row.buttonClasses, "button button-secondary list-item-button");
        assert.equal(row.buttonType, "button");
        assert.equal(row.markup, 0);
      }
      await suite.screenshot(page, "backups-zh");
      await openDialogOn(page, 2);
      assert.equal(await textOf(page, "rollback-target-name"), "5b6e0d4");
      assert.equal(await textOf(page, "rollback-target-hash"), "5b6e0d4");
      await suite.screenshot(page, "backups-dialog-zh");
    });

    it("saves with the trimmed note or null and reloads the list", async () => {
      const created = "Backup created.\n1a2b3c4 fixed the page";
      const page = await suite.open("backups.html?locale=en", {
        api: {
          answers: {
            list_snapshots_command: [{ resolve: SNAPSHOTS }],
            create_snapshot_command: [{ hold: true }, { resolve: created }],
          },
        },
      });
      const NOTE_CASES = [
        ["  fixed the page  ", "fixed the page"],
        ["", null],
        [" \t  ", null],
        ["one", "one"],
      ];
      // Enter in the note field does not save.
      await page.fill("#backup-note", "typed");
      await page.press("#backup-note", "Enter");
      assert.deepEqual(await recordedCalls(page, { command: "create_snapshot_command" }), []);

      for (const [index, [typed, sent]] of NOTE_CASES.entries()) {
        await page.fill("#backup-note", typed);
        await page.click("#backup-create-button");
        if (index === 0) {
          // While the save runs: the save and refresh buttons wait, the rest stays usable.
          await page.waitForFunction(() => window.__double.heldCount() === 1);
          assert.equal(await textOf(page, "backup-create-button"), "Saving...");
          assert.deepEqual(
            [await disabled(page, "backup-create-button"), await disabled(page, "backup-refresh-button")],
            [true, true],
          );
          assert.equal(await disabled(page, "backup-note"), false);
          assert.equal(await page.locator("#backup-list > li button").first().isDisabled(), false);
          await releaseHeld(page, { resolve: created });
        }
        await idle(page);
        const saves = await recordedCalls(page, { command: "create_snapshot_command" });
        assert.deepEqual(saves.at(-1).args, { note: sent }, JSON.stringify(typed));
        assert.equal(await page.inputValue("#backup-note"), "");
        assert.equal(await textOf(page, "backup-feedback"), created);
        assert.equal(await textOf(page, "backup-create-button"), "Save Current Version");
        assert.equal((await recordedCalls(page, { command: "list_snapshots_command" })).length, index + 2);
      }
      // The two-line result is shown on two lines.
      const lines = await page.locator("#backup-feedback").evaluate((node) => {
        const height = parseFloat(getComputedStyle(node).lineHeight);
        return Math.round(node.getBoundingClientRect().height / height);
      });
      assert.equal(lines, 2);
      await suite.screenshot(page, "backups-en");
    });

    it("reports each save outcome in the feedback line", async () => {
      const { loadFailed } = TEXTS.en.backups;
      const FEEDBACK_CASES = [
        { create: { resolve: "There are no changes to back up." }, text: "There are no changes to back up.", error: false },
        { create: { reject: "git commit failed\nfatal: unable to write" }, text: "git commit failed\nfatal: unable to write", error: true },
        { create: { rejectError: "bridge closed" }, text: "bridge closed", error: true },
        { create: { resolve: "Backup created.\nabc" }, reload: { reject: "git log failed" }, text: loadFailed, error: true },
        { create: { resolve: "Backup created.\ndef" }, text: "Backup created.\ndef", error: false },
      ];
      const creates = FEEDBACK_CASES.map((entry) => entry.create);
      const lists = [{ resolve: SNAPSHOTS }];
      for (const entry of FEEDBACK_CASES) {
        if ("resolve" in entry.create) lists.push(entry.reload ?? { resolve: SNAPSHOTS });
      }
      const page = await suite.open("backups.html?locale=en", {
        api: { answers: { list_snapshots_command: lists, create_snapshot_command: creates } },
      });
      await page.waitForSelector("#backup-list > li");
      for (const { create, text, error } of FEEDBACK_CASES) {
        const label = JSON.stringify(create);
        await page.fill("#backup-note", "my note");
        await page.click("#backup-create-button");
        await idle(page);
        await page.waitForFunction((expected) => document.getElementById("backup-feedback").textContent === expected, text);
        assert.deepEqual(await classesOf(page, "#backup-feedback"), [
          "feedback",
          "create-feedback",
          ...(error ? ["feedback-error"] : []),
        ], label);
        assert.equal(await colourOf(page, "#backup-feedback"), error ? RED : MUTED, label);
        const rejected = "reject" in create || "rejectError" in create;
        assert.equal(await page.inputValue("#backup-note"), rejected ? "my note" : "", label);
        assert.equal(await page.locator("#backup-list > li").count(), SNAPSHOTS.length, label);
      }
    });

    it("shows its own text when the list cannot be loaded and keeps the rows", async () => {
      const { loadFailed } = TEXTS.zh.backups;
      const page = await suite.open("backups.html?locale=zh", {
        api: {
          answers: {
            list_snapshots_command: [
              { reject: "not a git repository" },
              { resolve: SNAPSHOTS },
              { reject: "fatal: bad object" },
              { resolve: SNAPSHOTS.slice(0, 1) },
              { rejectError: "bridge closed" },
            ],
          },
        },
      });
      const refresh = () => page.click("#backup-refresh-button");
      const feedback = async () => [await textOf(page, "backup-feedback"), await colourOf(page, "#backup-feedback")];

      assert.deepEqual(await feedback(), [loadFailed, RED]);
      assert.equal(await emptyHintShown(page), true);
      await refresh();
      await page.waitForSelector("#backup-list > li");
      assert.deepEqual(await feedback(), [loadFailed, RED], "a good load leaves the text");
      await refresh();
      assert.deepEqual(await feedback(), [loadFailed, RED]);
      assert.equal(await page.locator("#backup-list > li").count(), SNAPSHOTS.length);
      await refresh();
      await page.waitForFunction(() => document.querySelectorAll("#backup-list > li").length === 1);
      assert.deepEqual(await feedback(), [loadFailed, RED]);
      await refresh();
      await page.waitForFunction(() => document.getElementById("backup-feedback").textContent === "bridge closed");
    });

    it("opens the dialog, focuses the field after 260 ms and closes on the backdrop", async () => {
      const page = await suite.open("backups.html?locale=en", {
        clock: true,
        api: { answers: { list_snapshots_command: [{ resolve: SNAPSHOTS }] } },
      });
      await page.waitForSelector("#backup-list > li");
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
      const focused = () => page.evaluate(() => document.activeElement?.id ?? "");

      await openDialogOn(page, 1);
      assert.equal(await dialogOpen(page), true);
      assert.equal(await textOf(page, "rollback-target-name"), "77aa010");
      assert.equal(await textOf(page, "rollback-target-hash"), "77aa010");
      assert.equal(await textOf(page, "rollback-confirm-button"), "Rollback to This Version");
      assert.deepEqual(await classesOf(page, "#rollback-feedback"), ["modal-feedback"]);
      assert.equal(await disabled(page, "rollback-confirm-button"), true);
      await page.clock.runFor(259);
      assert.notEqual(await focused(), "rollback-confirm-input");
      await page.clock.runFor(1);
      assert.equal(await focused(), "rollback-confirm-input");

      const CONFIRM_CASES = [
        ["ROLLBACK", true],
        ["  ROLLBACK  ", true],
        ["rollback", false],
        ["Rollback", false],
        ["ROLLBACKS", false],
        ["ROLL BACK", false],
        ["", false],
      ];
      for (const [typed, enabled] of CONFIRM_CASES) {
        await page.fill("#rollback-confirm-input", typed);
        assert.equal(await disabled(page, "rollback-confirm-button"), !enabled, JSON.stringify(typed));
      }

      // Neither Enter nor Escape acts on the dialog.
      await page.fill("#rollback-confirm-input", "ROLLBACK");
      await page.press("#rollback-confirm-input", "Enter");
      await page.press("#rollback-confirm-input", "Escape");
      assert.deepEqual(await recordedCalls(page, { command: "rollback_snapshot_command" }), []);
      assert.equal(await dialogOpen(page), true);
      await page.click("#rollback-title");
      await page.click(".modal-target-box");
      assert.equal(await dialogOpen(page), true, "a click inside the dialog keeps it");
      await clickBackdrop(page);
      assert.equal(await dialogOpen(page), false);

      await openDialogOn(page, 0);
      assert.equal(await page.inputValue("#rollback-confirm-input"), "");
      assert.equal(await textOf(page, "rollback-target-name"), "Fixed the welcome page");
      await page.click("#rollback-cancel-button");
      assert.equal(await dialogOpen(page), false);
      assert.deepEqual(await recordedCalls(page, { command: "rollback_snapshot_command" }), []);
    });

    it("requests a rollback and reports the outcome in the dialog", async () => {
      const rejection = "Type ROLLBACK to confirm the rollback.";
      const page = await suite.open("backups.html?locale=en", {
        api: {
          answers: {
            list_snapshots_command: [{ resolve: SNAPSHOTS }],
            rollback_snapshot_command: [{ hold: true }, { reject: rejection }, { hold: true }],
          },
        },
      });
      await page.waitForSelector("#backup-list > li");

      // Accepted: the dialog stays open with the success text; the list is not reloaded.
      await openDialogOn(page, 0);
      await confirmRollback(page, "  ROLLBACK ");
      await page.waitForFunction(() => window.__double.heldCount() === 1);
      assert.equal(await textOf(page, "rollback-confirm-button"), "Rolling back...");
      for (const id of ["rollback-confirm-button", "rollback-cancel-button", "rollback-confirm-input", "backup-refresh-button"]) {
        assert.equal(await disabled(page, id), true, id);
      }
      await releaseHeld(page, { resolve: null });
      await page.waitForFunction(() => !document.getElementById("rollback-cancel-button").disabled);
      assert.deepEqual((await recordedCalls(page, { command: "rollback_snapshot_command" }))[0].args, {
        hash: "9f3c2a1",
        confirmation: "ROLLBACK",
      });
      assert.equal(await textOf(page, "rollback-feedback"), "Submitted. NAVO is restarting.");
      assert.deepEqual(await classesOf(page, "#rollback-feedback"), ["modal-feedback", "success"]);
      assert.equal(await colourOf(page, "#rollback-feedback"), GREEN);
      assert.equal(await page.inputValue("#rollback-confirm-input"), "");
      assert.equal(await disabled(page, "rollback-confirm-button"), true);
      assert.equal(await dialogOpen(page), true);
      assert.equal((await recordedCalls(page, { command: "list_snapshots_command" })).length, 1);

      // Refused: the command's text in the error colour; the typed word stays.
      await confirmRollback(page, "ROLLBACK");
      await page.waitForFunction((text) => document.getElementById("rollback-feedback").textContent === text, rejection);
      assert.deepEqual(await classesOf(page, "#rollback-feedback"), ["modal-feedback", "error"]);
      assert.equal(await colourOf(page, "#rollback-feedback"), RED);
      assert.equal(await page.inputValue("#rollback-confirm-input"), "ROLLBACK");

      // Closed on the backdrop while the request runs: the outcome is not shown.
      await confirmRollback(page, "ROLLBACK");
      await page.waitForFunction(() => window.__double.heldCount() === 1);
      await clickBackdrop(page);
      assert.equal(await dialogOpen(page), false);
      await releaseHeld(page, { resolve: null });
      await page.waitForFunction(() => !document.getElementById("backup-refresh-button").disabled);
      assert.equal(await dialogOpen(page), false);
      await openDialogOn(page, 3);
      assert.equal(await textOf(page, "rollback-feedback"), "");
      assert.equal(await textOf(page, "rollback-target-name"), LABELS[3]);
      await suite.screenshot(page, "backups-dialog-en");
    });

    it("closes the dialog when a list load drops the chosen snapshot", async () => {
      const page = await suite.open("backups.html?locale=en", {
        api: { answers: { list_snapshots_command: [{ resolve: SNAPSHOTS }, { hold: true }] } },
      });
      await page.waitForSelector("#backup-list > li");
      await page.click("#backup-refresh-button");
      await page.waitForFunction(() => window.__double.heldCount() === 1);
      await openDialogOn(page, 1);
      assert.equal(await dialogOpen(page), true);
      await releaseHeld(page, { resolve: [SNAPSHOTS[0], SNAPSHOTS[2]] });
      await page.waitForFunction(() => document.querySelectorAll("#backup-list > li").length === 2);
      assert.equal(await dialogOpen(page), false);
    });
  });
}
