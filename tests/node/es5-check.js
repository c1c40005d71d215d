// The Mixxx script must run in Mixxx 2.3's ES5-only engine: it must parse as ECMAScript 5
// and use none of the later built-ins that a syntax check cannot see.
// Usage: node es5-check.js NODE_MODULES SCRIPT
"use strict";
const path = require("path");
const fs = require("fs");
const acorn = require(path.resolve(process.argv[2], "acorn"));
const file = process.argv[3];
const source = fs.readFileSync(file, "utf8");

let failed = false;
try {
    acorn.parse(source, { ecmaVersion: 5, sourceType: "script" });
} catch (e) {
    console.error(`${file}: not ES5: ${e.message}`);
    failed = true;
}

// A parser that accepted ES2015 code must reject the same code at ES5; otherwise the check
// above proves nothing.
try {
    acorn.parse("const x = () => 1;", { ecmaVersion: 5 });
    console.error("acorn accepted ES2015 code at ecmaVersion 5");
    failed = true;
} catch (e) {
    // expected
}

const later = [/\.includes\(/, /\.startsWith\(/, /\.endsWith\(/, /\.find\(/, /\.findIndex\(/, /Object\.assign/,
               /Array\.from/, /\.padStart\(/, /Number\.isInteger/, /`/];
for (const pattern of later) {
    if (pattern.test(source)) {
        console.error(`${file}: uses ${pattern} (not in ES5)`);
        failed = true;
    }
}
process.exit(failed ? 1 : 0);
