// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "domain": "brand.example",
  "fileName": "kelvarine-verification-token.txt",
  "filePath": null,
  "verified": true,
  "verifiedAt": 1
};
export default recording;
