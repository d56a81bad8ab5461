// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "tasks": [
    {
      "cron": "0 0 8 * * 1",
      "enabled": true,
      "estPerRun": 0.197,
      "id": "00000000-0000-4000-8000-000000000002",
      "kind": "probe",
      "lastRunAt": null,
      "lastStatus": "",
      "projectId": "default",
      "running": false,
      "runsPerMonth": 4,
      "url": null
    },
    {
      "cron": "0 0 9 * * *",
      "enabled": true,
      "estPerRun": 0.0,
      "id": "00000000-0000-4000-8000-000000000003",
      "kind": "report",
      "lastRunAt": 1781000000,
      "lastStatus": "success",
      "projectId": "default",
      "running": false,
      "runsPerMonth": 30,
      "url": null
    },
    {
      "cron": "0 0 10 * * *",
      "enabled": false,
      "estPerRun": 0.0,
      "id": "00000000-0000-4000-8000-000000000004",
      "kind": "audit",
      "lastRunAt": null,
      "lastStatus": "",
      "projectId": "default",
      "running": false,
      "runsPerMonth": 30,
      "url": "https://brand.example"
    }
  ]
};
export default recording;
