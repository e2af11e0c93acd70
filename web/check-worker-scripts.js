// Checks the ties between the workers' scripts, which the build joins into
// one source in the order given (see make-worker-source.js), so that each
// script sees every name the scripts before it declare. Each script names
// what it uses of which script in lines at its top:
//
//   // From the compiled converter: Module, HEAPU8.
//   // From messages.js: MESSAGE, REPORT.
//
// and this check holds those lines to the code: every top-level name of
// another script that a script uses is named there, from a script before it;
// every name there is declared by that script and used; no two scripts
// declare one name. A script's top-level names are those it declares at the
// start of a line: one namespace for most (`const HelperJobs = (() => ...`),
// the frozen tables of messages.js.
//
//   node check-worker-scripts.js SCRIPT.js...
'use strict';
const fs = require('fs');
const path = require('path');

// What the compiled converter declares for the scripts after it.
const CONVERTER = 'the compiled converter';
const CONVERTER_NAMES = ['Module', 'HEAPU8'];

const DECLARATION = /^(?:const|let|var|class|function|async function)\s+([A-Za-z_$][\w$]*)/gm;
const FROM_LINE = /^\/\/ From (the compiled converter|[\w.-]+\.js): (.+)\.$/gm;

// The code of `source` with its comments and its quoted strings blanked, so
// that a name in them is not taken for a use. Template literals stay: their
// `${...}` parts are code.
function codeOf(source) {
  let code = '';
  for (let i = 0; i < source.length;) {
    const two = source.slice(i, i + 2);
    if (two === '//') {
      const end = source.indexOf('\n', i);
      i = end < 0 ? source.length : end;
    } else if (two === '/*') {
      const end = source.indexOf('*/', i + 2);
      i = end < 0 ? source.length : end + 2;
    } else if (source[i] === "'" || source[i] === '"') {
      const quote = source[i];
      let j = i + 1;
      while (j < source.length && source[j] !== quote && source[j] !== '\n') j += source[j] === '\\' ? 2 : 1;
      code += `${quote}${quote}`;
      i = j + 1;
    } else {
      code += source[i];
      i += 1;
    }
  }
  return code;
}

function uses(code, name) {
  return new RegExp(`(?<![.\\w$])${name.replace(/\$/g, '\\$')}(?![\\w$])`).test(code);
}

function check(files) {
  const problems = [];
  const declaredBy = new Map(CONVERTER_NAMES.map((name) => [name, CONVERTER]));
  const scripts = files.map((file) => {
    const source = fs.readFileSync(file, 'utf8');
    const name = path.basename(file);
    const declares = [...source.matchAll(DECLARATION)].map((match) => match[1]);
    const from = new Map([...source.matchAll(FROM_LINE)].map((match) => [match[1], match[2].split(/,\s*/)]));
    return { name, declares, from, code: codeOf(source) };
  });
  for (const script of scripts) {
    for (const declared of script.declares) {
      if (declaredBy.has(declared)) problems.push(`${script.name} declares ${declared}, which ${declaredBy.get(declared)} declares too`);
      else declaredBy.set(declared, script.name);
    }
  }
  const before = new Set([CONVERTER]);
  for (const script of scripts) {
    for (const [source, names] of script.from) {
      if (!before.has(source)) problems.push(`${script.name} names ${source}, which is not a script before it`);
      for (const name of names) {
        if (declaredBy.get(name) !== source) problems.push(`${script.name} takes ${name} from ${source}, which does not declare it`);
        else if (!uses(script.code, name)) problems.push(`${script.name} takes ${name} from ${source} but does not use it`);
      }
    }
    for (const [name, source] of declaredBy) {
      if (source === script.name || !uses(script.code, name)) continue;
      if (!script.from.get(source)?.includes(name)) problems.push(`${script.name} uses ${name} of ${source}, which its "From ${source}:" line does not name`);
      if (!before.has(source)) problems.push(`${script.name} uses ${name} of ${source}, which comes after it`);
    }
    before.add(script.name);
  }
  return problems;
}

const files = process.argv.slice(2);
if (files.length === 0) {
  process.stderr.write('usage: node check-worker-scripts.js SCRIPT.js...\n');
  process.exit(2);
}
const problems = check(files);
for (const problem of problems) process.stderr.write(`web/check-worker-scripts.js: ${problem}\n`);
process.exit(problems.length === 0 ? 0 : 1);
