// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: "/home/user/Library/Application Support/kelvarine/updates/app-0.2.0.dmg";
export default recording;
