// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "id": "00000000-0000-4000-8000-000000000010",
  "runsPerMonth": 30
};
export default recording;
