// @vitest-environment node
import { readFileSync, readdirSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { DRAG_DROP_EVENT } from "../bridge";
import { recordedCases } from "./answers.contract";
import { EVENT_WRAPPERS, WRAPPERS, type WrapperInfo } from "./commands";
import { contractProblems, parseCommandTable } from "./contract";
import { BACKEND_TEXTS } from "./errors";
import { recordedEvents } from "./events.contract";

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

describe("recorded events", () => {
  it("check every subscription's payload, and every recorded event, under the wrapper of its event", () => {
    const checked = Object.keys(recordedEvents);
    expect(
      EVENT_WRAPPERS.map((e) => e.wrapper).filter((w) => !checked.includes(w)),
    ).toEqual([]);
    const eventOf = new Map([
      ...EVENT_WRAPPERS.map((e) => [e.wrapper, e.event] as const),
      ["dragDrop", DRAG_DROP_EVENT] as const,
    ]);
    // The file of an event is its name without a scheme ("kelvarine://").
    const files = checked
      .map((w) => `${(eventOf.get(w) ?? w).replace(/^[a-z]+:\/\//, "")}.json`)
      .sort();
    const folder = new URL("../../../tests/golden/events/", import.meta.url);
    const recorded = readdirSync(folder)
      .filter((file) => !file.endsWith(".d.json.ts"))
      .sort();
    expect(files).toEqual(recorded);
  });
});

describe("recordings' declarations", () => {
  it("hold each recording's JSON as its type, as the back end's tests write them", () => {
    const stale: string[] = [];
    for (const dir of ["commands", "events"]) {
      const folder = new URL(`../../../tests/golden/${dir}/`, import.meta.url);
      for (const file of readdirSync(folder).filter((f) =>
        f.endsWith(".json"),
      )) {
        const json = readFileSync(new URL(file, folder), "utf8").trimEnd();
        const declaration = new URL(
          file.replace(/\.json$/, ".d.json.ts"),
          folder,
        );
        const expected =
          "// Written with the recording beside it by the back end's tests: its JSON as the type.\n" +
          `declare const recording: ${json};\nexport default recording;\n`;
        let text = "";
        try {
          text = readFileSync(declaration, "utf8");
        } catch {
          // missing: reported below
        }
        if (text !== expected) stale.push(`${dir}/${file}`);
      }
    }
    expect(stale).toEqual([]);
  });
});
