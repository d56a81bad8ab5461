// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "auto_check_on_startup": true,
  "last_check_time": 1781000000,
  "skip_version": "0.2.0"
};
export default recording;
