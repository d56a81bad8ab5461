// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "host": "",
  "port": 465,
  "user": "",
  "hasPass": false,
  "reportTo": ""
};
export default recording;
