// @vitest-environment node
import { readFileSync, readdirSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { recordedCases } from "./answers.contract";
import { WRAPPERS, type WrapperInfo } from "./commands";
import { contractProblems, parseCommandTable } from "./contract";
import { BACKEND_TEXTS } from "./errors";

const fixture = parseCommandTable(
  readFileSync(
    new URL("./__fixtures__/command-table.sample.json", import.meta.url),
    "utf8",
  ),
);
const pick = (...names: string[]) =>
  WRAPPERS.filter((w) => names.includes(w.wrapper));

describe("contract check against a command table", () => {
  it.each<{ name: string; wrappers: WrapperInfo[]; problems: string[] }>([
    {
      name: "wrappers that match pass",
      wrappers: pick(
        "listProjects",
        "project",
        "addQuestion",
        "analyzePending",
      ),
      problems: [],
    },
    {
      name: "an unknown command is reported",
      wrappers: [{ wrapper: "listProjectz", cmd: "list_projectz", keys: [] }],
      problems: [
        "listProjectz: command list_projectz is not in the back end's table",
      ],
    },
    {
      name: "a key the back end does not read is reported, with the required one it misses",
      wrappers: [
        { wrapper: "project", cmd: "get_project", keys: ["projectID"] },
      ],
      problems: [
        "project: get_project has no argument projectID",
        "project: get_project requires projectId, which is not sent",
      ],
    },
    {
      name: "an optional argument may be left out",
      wrappers: [
        {
          wrapper: "addQuestion",
          cmd: "add_question",
          keys: ["projectId", "question"],
        },
      ],
      problems: [],
    },
  ])("$name", ({ wrappers, problems }) => {
    expect(contractProblems(wrappers, fixture)).toEqual(problems);
  });

  it.each([
    ['{"name":"ping"}', "not an array"],
    [
      '[{"name":"ping","args":[{"name":"x"}]}]',
      "argument without optional flag",
    ],
  ])("refuses a malformed table: %s (%s)", (text) => {
    expect(() => parseCommandTable(text)).toThrow(/command table/);
  });
});

const tablePath = process.env.KELVARINE_COMMAND_TABLE;
if (!tablePath) {
  console.warn(
    "KELVARINE_COMMAND_TABLE is not set: the wrappers are not compared with the back end's command table.",
  );
}

describe.skipIf(!tablePath)(
  "wrappers against the back end's command table",
  () => {
    it("name only commands and argument keys that the back end has", () => {
      const table = parseCommandTable(readFileSync(tablePath!, "utf8"));
      expect(contractProblems(WRAPPERS, table)).toEqual([]);
    });
  },
);

const errorsPath = process.env.KELVARINE_ERROR_TEXTS;
if (!errorsPath) {
  console.warn(
    "KELVARINE_ERROR_TEXTS is not set: the pages' failure texts are not compared with the back end's.",
  );
}

describe.skipIf(!errorsPath)(
  "failure texts against the back end's list",
  () => {
    it("are the back end's texts, names and kinds, in its order", () => {
      const backend: unknown = JSON.parse(readFileSync(errorsPath!, "utf8"));
      expect(backend).toEqual(BACKEND_TEXTS);
    });
  },
);

describe("recorded answers", () => {
  it("check every second recording of an answer, under its wrapper and case", () => {
    const folder = new URL("../../../tests/golden/commands/", import.meta.url);
    const wrapperOf = new Map(WRAPPERS.map((w) => [w.cmd, w.wrapper]));
    const cases: Record<string, Record<string, unknown>> = recordedCases;
    const unchecked = readdirSync(folder)
      .map((file) => file.split("."))
      .filter((parts) => parts.length === 3)
      .filter(
        ([cmd, name]) => cases[wrapperOf.get(cmd) ?? ""]?.[name] === undefined,
      )
      .map((parts) => parts.join("."));
    expect(unchecked).toEqual([]);
  });
});
