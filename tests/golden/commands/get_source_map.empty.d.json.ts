// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "empty": true
};
export default recording;
