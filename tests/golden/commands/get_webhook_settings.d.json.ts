// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "url": "http://127.0.0.1:8080/hook",
  "enabled": true
};
export default recording;
