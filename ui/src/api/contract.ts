import type { WrapperInfo } from "./commands";

/** One command of the back end's table, as its build exports it. */
export interface BackendCommand {
  name: string;
  args: { name: string; type: string; optional: boolean }[];
}

function isBackendTable(value: unknown): value is BackendCommand[] {
  return (
    Array.isArray(value) &&
    value.every(
      (c) =>
        c !== null &&
        typeof c === "object" &&
        typeof (c as BackendCommand).name === "string" &&
        Array.isArray((c as BackendCommand).args) &&
        (c as BackendCommand).args.every(
          (a) =>
            typeof a?.name === "string" && typeof a?.optional === "boolean",
        ),
    )
  );
}

export function parseCommandTable(text: string): BackendCommand[] {
  const value: unknown = JSON.parse(text);
  if (!isBackendTable(value)) {
    throw new Error(
      'command table must be an array of {"name", "args": [{"name", "type", "optional"}]}',
    );
  }
  return value;
}

/**
 * Differences between the wrappers and the back end that would make a call
 * fail: a command the back end does not know, an argument key it does not
 * read (a misspelt key is silently ignored there, and the real argument then
 * counts as missing), or a required argument the wrapper never sends.
 */
export function contractProblems(
  wrappers: readonly WrapperInfo[],
  table: readonly BackendCommand[],
): string[] {
  const byName = new Map(table.map((c) => [c.name, c]));
  const problems: string[] = [];
  for (const w of wrappers) {
    const backend = byName.get(w.cmd);
    if (!backend) {
      problems.push(
        `${w.wrapper}: command ${w.cmd} is not in the back end's table`,
      );
      continue;
    }
    // The application state is handed to the handler, never sent.
    const args = backend.args.filter((a) => a.name !== "state");
    const known = new Set(args.map((a) => a.name));
    for (const key of w.keys) {
      if (!known.has(key)) {
        problems.push(`${w.wrapper}: ${w.cmd} has no argument ${key}`);
      }
    }
    for (const a of args) {
      if (!a.optional && !w.keys.includes(a.name)) {
        problems.push(
          `${w.wrapper}: ${w.cmd} requires ${a.name}, which is not sent`,
        );
      }
    }
  }
  return problems;
}
