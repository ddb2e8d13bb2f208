'use strict';
// What qor-run and qor-emulator share on the command line: option parsing
// (--name VALUE or --name=VALUE), usage and the loading of a line-up, so
// that both tools take the same input the same way.

const fs = require('fs');

// table: {name: {value: true, repeat: true}} for options; -> {options, rest}
// or a call of fail(message).
function parseOptions(argv, table, fail) {
  const options = {};
  const rest = [];
  for (let i = 0; i < argv.length; ++i) {
    let arg = argv[i];
    let value;
    const eq = arg.indexOf('=');
    if (arg.startsWith('--') && eq > 0) {
      value = arg.slice(eq + 1);
      arg = arg.slice(0, eq);
    }
    if (arg === '-h') arg = '--help';
    if (!arg.startsWith('-') || arg === '-') {
      rest.push(arg);
      continue;
    }
    const name = arg.slice(2);
    const option = Object.prototype.hasOwnProperty.call(table, name) ? table[name] : null;
    if (!arg.startsWith('--') || !option) return fail(`unknown option ${arg}`);
    if (option.value) {
      if (value === undefined) {
        if (i + 1 >= argv.length) return fail(`${arg} needs a value`);
        value = argv[++i];
      }
      if (option.repeat) (options[name] = options[name] || []).push(value);
      else options[name] = value;
    } else {
      if (value !== undefined) return fail(`${arg} takes no value`);
      options[name] = true;
    }
  }
  return {options, rest};
}

// The line-up file's text, loaded into the simulator; a missing or refused
// file is the caller's error (fail(message)).
function loadLineup(sim, file, fail) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    return fail(`--services ${file}: ${e.code === 'ENOENT' ? 'no such file' : e.message}`);
  }
  const code = sim.loadServices(text);
  if (code !== 0) {
    return fail(`--services ${file}: the simulator refused the line-up (code ${code}: not JSON, ` +
                'or not in its format; see platform/qor-api/README.md)');
  }
  return text;
}

// A mistake of the user's (an option, a file, the app's folder): one line
// that says what is wrong, then the exit with status 2. No stack trace: the
// tool's insides are not what the user has to fix.
function failer(tool) {
  return (message) => {
    process.stderr.write(`${tool}: ${message} (${tool} --help for usage)\n`);
    process.exit(2);
  };
}

// Loads the host and the library for a tool: the build folder found if the
// environment names none, and one clear line instead of a stack trace when
// something is missing. -> {host, extension}
function loadHost(tool, libraryOption, fail) {
  const builds = require('./build_folder');
  const given = process.env.QOR_HOST_ADDON;
  const found = builds.useFoundBuild();
  if (given && !fs.existsSync(given)) return fail(`QOR_HOST_ADDON names ${given}, which does not exist`);
  if (!process.env.QOR_HOST_ADDON && !builds.installedAddon() && builds.backendOf() === 'native') {
    return fail(`no built host: none of ${builds.searchedText()} holds qor_host.node and libkelmiro_qor.so ` +
                '(tools/demo, or cmake --preset dev && cmake --build --preset dev, builds one; or run over ' +
                'the WebAssembly module: tools/wasm, then QOR_BACKEND=wasm)');
  }
  let host;
  try {
    host = require('..');
  } catch (e) {
    return fail(`the Node host cannot be loaded: ${e.message.split('\n')[0]}`);
  }
  const libraryPath = libraryOption || process.env.QOR_LIBRARY_PATH || found || host.DEFAULT_LIBRARY;
  const what = libraryOption ? '--library ' : (process.env.QOR_LIBRARY_PATH ? 'QOR_LIBRARY_PATH ' : '');
  if (!fs.existsSync(libraryPath)) {
    return fail(`${what}${libraryPath}: no such library (build one: tools/demo, or cmake --build --preset dev)`);
  }
  try {
    return {host, extension: host.loadExtension(libraryPath)};
  } catch (e) {
    return fail(`${what}${libraryPath} cannot be loaded: ${e.message.split('\n')[0]}`);
  }
}

module.exports = {parseOptions, loadLineup, failer, loadHost};
