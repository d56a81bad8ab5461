// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "tasks": [
    {
      "cron": "0 0 8 * * *",
      "enabled": true,
      "estPerRun": 0.0,
      "id": "00000000-0000-4000-8000-000000000011",
      "kind": "probe",
      "lastRunAt": null,
      "lastStatus": "",
      "projectId": "default",
      "running": false,
      "runsPerMonth": 30,
      "url": null
    },
    {
      "cron": "0 0 9 * * *",
      "enabled": true,
      "estPerRun": 0.0,
      "id": "00000000-0000-4000-8000-000000000010",
      "kind": "report",
      "lastRunAt": null,
      "lastStatus": "",
      "projectId": "default",
      "running": false,
      "runsPerMonth": 30,
      "url": null
    }
  ]
};
export default recording;
