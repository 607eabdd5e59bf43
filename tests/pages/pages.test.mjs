// Browser tests of the embedded pages: one Chromium for the whole run.
import { after, afterEach, before } from "node:test";
import { PageSuite } from "./support/suite.mjs";
import { languageCases } from "./language.cases.mjs";
import { statusCases } from "./status.cases.mjs";
import { backupsCases } from "./backups.cases.mjs";
import { aboutCases } from "./about.cases.mjs";
import { looksCases } from "./looks.cases.mjs";

const suite = new PageSuite();
before(() => suite.start());
afterEach(() => suite.closePages());
after(() => suite.stop());

languageCases(suite);
statusCases(suite);
backupsCases(suite);
aboutCases(suite);
looksCases(suite);
