// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "days": 3,
  "items": [
    {
      "cron": "0 0 8 * * *",
      "fires": [
        1781000000,
        1781000000,
        1781000000
      ],
      "id": "00000000-0000-4000-8000-000000000011",
      "kind": "probe",
      "projectId": "default"
    },
    {
      "cron": "0 0 8 * * *",
      "fires": [
        1781000000,
        1781000000,
        1781000000
      ],
      "id": "00000000-0000-4000-8000-000000000010",
      "kind": "report",
      "projectId": "default"
    }
  ]
};
export default recording;
