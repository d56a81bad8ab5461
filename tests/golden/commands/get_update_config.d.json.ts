// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "auto_check_on_startup": true,
  "last_check_time": null,
  "skip_version": null
};
export default recording;
