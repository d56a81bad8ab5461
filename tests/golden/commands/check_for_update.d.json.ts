// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "has_update": true,
  "current_version": "0.0.0",
  "latest_version": "0.2.0",
  "release_notes": "修复若干问题",
  "download_url": "https://update.kelvarine.com/releases/app-0.2.0.dmg",
  "file_size": 1000,
  "checksum": "44f8354494a5ba03ba1792a8d3e9c534c47a9181980fde7a3f44b06ef2ae7c7f",
  "mandatory": false
};
export default recording;
