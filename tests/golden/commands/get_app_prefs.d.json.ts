// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "close_to_tray": true,
  "notifications_enabled": true
};
export default recording;
