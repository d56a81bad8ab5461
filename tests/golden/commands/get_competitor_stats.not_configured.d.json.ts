// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "configured": false
};
export default recording;
