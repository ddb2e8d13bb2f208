// ES module form of qor-async.js with named exports:
//   import {QorAsync} from './qor-async.mjs';
// The plain file does the work. In a browser it defines globalThis.QorAsync;
// under Node it is a CommonJS module and its exports arrive as the default.
import * as plain from './qor-async.js';

const QorAsync = globalThis.QorAsync || plain.default;
const {wrap, enums} = QorAsync;

export {QorAsync, wrap, enums};
export default QorAsync;
