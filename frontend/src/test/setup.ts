import { configure } from "@testing-library/react";

// A wait is for its condition; its limit only ends a test that hangs. A machine busy with other
// builds takes seconds where an idle one takes milliseconds (a view's first load, say).
export const WAIT_MS = 30_000;
configure({ asyncUtilTimeout: WAIT_MS });
