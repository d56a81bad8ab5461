// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "agreeCount": 1,
    "agreementPct": 100.0,
    "createdAt": 1781000000,
    "id": "00000000-0000-4000-8000-000000000004",
    "provider": "deepseek",
    "questionCount": 1
  }
];
export default recording;
