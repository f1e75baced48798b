// Reads a JUnit XML report as CI reporting tools do, with test-results-parser, and prints
// what it made of it as one JSON object: the counts, then each test case's name, status
// and failure message.
//   NODE_PATH=<folder>/node_modules node read_junit.js REPORT.xml
'use strict';
const { parse } = require('test-results-parser');

const result = parse({ type: 'junit', files: [process.argv[2]] });
const cases = [];
for (const suite of result.suites) {
  for (const c of suite.cases) {
    cases.push({ name: c.name, status: c.status, failure: c.failure || '', stack_trace: c.stack_trace || '' });
  }
}
process.stdout.write(JSON.stringify({
  suites: result.suites.length,
  total: result.total,
  passed: result.passed,
  failed: result.failed,
  errors: result.errors,
  cases,
}) + '\n');
