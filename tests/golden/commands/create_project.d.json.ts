// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: "00000000-0000-4000-8000-000000000001";
export default recording;
