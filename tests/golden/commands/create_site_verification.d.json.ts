// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "domain": "new.example",
  "fileName": "kelvarine-verification-token.txt",
  "filePath": "/home/user/Downloads/kelvarine-verification-token.txt",
  "verified": false
};
export default recording;
