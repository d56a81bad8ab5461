// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "done": 1,
    "total": 1
  }
];
export default recording;
