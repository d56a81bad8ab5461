// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "domain": "unknown.example",
  "verified": false
};
export default recording;
