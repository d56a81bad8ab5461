// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "cron": "0 0 8 * * *",
  "id": "00000000-0000-4000-8000-000000000010",
  "kind": "report",
  "label": "诊断周报",
  "runsPerMonth": 30
};
export default recording;
