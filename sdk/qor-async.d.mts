// Declarations of qor-async.mjs; the types are those of qor-async.d.ts.
/// <reference path="../types/kelmiro-qor.d.ts" />
/// <reference path="./qor-async.d.ts" />

declare const Q: typeof QorAsync;
export {Q as QorAsync};
export declare const wrap: typeof QorAsync.wrap;
export declare const enums: typeof QorAsync.enums;
export default Q;
