// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "allowPaths": [],
  "denyPaths": [
    "/admin"
  ],
  "domain": "brand.example",
  "maxPages": 20,
  "maxPagesCap": 30,
  "verified": true
};
export default recording;
