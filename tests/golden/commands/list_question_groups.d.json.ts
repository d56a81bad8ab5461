// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  "口碑",
  "对比",
  "售后"
];
export default recording;
