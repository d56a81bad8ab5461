import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import reactRefresh from "eslint-plugin-react-refresh";
import tseslint from "typescript-eslint";

/** The files that read a model's reply or a stored value through lib/lenient. */
const LENIENT_READERS = [
  "src/lib/lenient.ts",
  "src/lib/lenient.test.ts",
  // the stored judgements' aspect verdicts
  "src/lib/dashboard.ts",
  // a stored answer's citations, judgement and correction
  "src/pages/dashboard/answers/AnswerDialog.tsx",
  // the parser model's review, portrait, fact check and authority rating
  "src/pages/audit/ContentTab.tsx",
  "src/pages/dashboard/competition/BrandInsights.tsx",
  "src/pages/dashboard/competition/FactCheckPanel.tsx",
  "src/pages/source/RegistryTab.tsx",
];

export default tseslint.config(
  { ignores: ["dist", "node_modules", "test-artifacts"] },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: {
      ecmaVersion: 2022,
      globals: globals.browser,
    },
    plugins: {
      "react-hooks": reactHooks,
      "react-refresh": reactRefresh,
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "react-refresh/only-export-components": [
        "warn",
        { allowConstantExport: true },
      ],
    },
  },
  {
    files: ["e2e/**/*.ts", "*.config.ts", "*.config.js"],
    languageOptions: { globals: globals.node },
  },
  // A command's answer is read as its type (api/types.ts, checked against the
  // back end's recordings), so that a renamed member fails the type check
  // rather than showing a zero. Lenient reading is for what a model wrote or
  // an older version stored, and only in the files that read such values.
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: LENIENT_READERS,
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: [
                "**/lib/lenient",
                "./lenient",
                "**/lib/reading",
                "./reading",
              ],
              message:
                "Read a command's answer as its type. lib/lenient is for a model's reply or a stored value, in the files listed in eslint.config.js.",
            },
          ],
        },
      ],
    },
  },
  {
    files: [
      "src/pages/**/*.{ts,tsx}",
      "src/components/**/*.{ts,tsx}",
      "src/stores/**/*.{ts,tsx}",
    ],
    // Tests build deliberately malformed values; the chart wrapper narrows
    // the chart engine's own loose option type, not an answer.
    ignores: ["**/*.test.{ts,tsx}", "src/components/Chart.tsx"],
    rules: {
      "no-restricted-syntax": [
        "error",
        {
          // A form control's value, `Object.keys` and `as const` are typed
          // more loosely than what they hold; nothing else is cast.
          selector:
            "TSAsExpression:not([typeAnnotation.typeName.name='const']):not([expression.object.property.name='target'][expression.property.name='value']):not([expression.callee.object.name='Object'])",
          message:
            "No casts in pages: read a command's answer or an event as its type (a model's reply or a stored value through lib/lenient).",
        },
        {
          // `data: unknown` or `(v: unknown) =>` reads an answer untyped; a
          // caught error (err…) is the one value a page does not know.
          selector:
            "TSPropertySignature > TSTypeAnnotation > TSUnknownKeyword, Identifier:not([name=/^err/]) > TSTypeAnnotation > TSUnknownKeyword",
          message:
            "No `unknown` in pages: give an answer or an event its type from api/types.ts.",
        },
      ],
    },
  },
);
