// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "budget": 20.0,
  "spent": 0.0
};
export default recording;
