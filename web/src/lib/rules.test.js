import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, test } from 'vitest';
import { applyRuleOperation, checkRuleDecisionSaved, cleanRuleInstruction, newOpId, readSavedRule, RuleError } from './rules.js';

// The table the back end's rule transition runs too.
const vector = JSON.parse(readFileSync(path.resolve(import.meta.dirname, '../../../shared/vectors/rule-operations.json'), 'utf8'));

describe('the shared rule-operation table', () => {
  test.each(vector.cases.map((c) => [c.name, c]))('%s', (_, c) => {
    const run = () => applyRuleOperation(c.rules, c.operation, vector.now);
    if (c.result) {
      expect(run()).toEqual(c.result);
      return;
    }
    let error;
    try {
      run();
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(RuleError);
    expect({ code: error.code, message: error.message, current_rule: error.current_rule }).toEqual(c.error);
  });
});

describe('rule checks of the interface alone', () => {
  const refusal = (fn) => {
    try {
      fn();
    } catch (e) {
      return e.message;
    }
    return null;
  };

  test('instructions', () => {
    expect(cleanRuleInstruction('a\tb\r\nc\u00a0 d')).toBe('a b c d');
    expect(refusal(() => cleanRuleInstruction(7))).toBe('Write an instruction for the rule.');
    expect(refusal(() => cleanRuleInstruction('x\u0007y'))).toBe('A rule needs 1–500 characters of readable text.');
  });

  test('kinds the back end reads as no operation at all', () => {
    const op = { op_id: 'o', rule_id: 'n', expected_revision: 0, kind: 'propose', instruction: 'x y' };
    expect(refusal(() => applyRuleOperation([], { ...op, proposal_kind: 'merge' }, 'now'))).toBe('Unknown rule proposal.');
    const rule = readSavedRule({ id: 'n', instruction: 'x', state: 'active', revision: 1, created_at: '', updated_at: '', proposal_kind: null, target_rule_id: null, target_revision: null });
    expect(refusal(() => applyRuleOperation([rule], { ...op, expected_revision: 1, kind: 'rename' }, 'now'))).toBe(
      'Unknown rule operation.'
    );
    expect(refusal(() => applyRuleOperation([], { ...op, expected_revision: -1 }, 'now'))).toBe('Invalid rule operation.');
  });

  test('a saved rule must carry every field', () => {
    expect(refusal(() => readSavedRule({ id: 'n', instruction: 'x', state: 'active', revision: 1 }))).toBe(
      'A saved rule could not be read.'
    );
  });

  test('a decision counts as saved only when the answer shows it', () => {
    const proposal = { id: 'p', revision: 1, state: 'pending', target_rule_id: 't', target_revision: 2 };
    const saved = [
      { id: 't', state: 'active', revision: 3 },
      { id: 'p', state: 'deleted', revision: 2 }
    ];
    expect(() => checkRuleDecisionSaved(proposal, 'confirm', saved)).not.toThrow();
    expect(refusal(() => checkRuleDecisionSaved(proposal, 'confirm', saved.slice(1)))).toBe(
      'The rule update was not saved. Please try again.'
    );
    expect(refusal(() => checkRuleDecisionSaved({ ...proposal, target_rule_id: null }, 'confirm', saved))).toBe(
      'The rule decision was not saved. Please try again.'
    );
    expect(refusal(() => checkRuleDecisionSaved(proposal, 'decline', 'nothing'))).toBe(
      'The rule decision was not saved. Please try again.'
    );
  });

  test('operation ids', () => {
    expect(newOpId()).toMatch(/^[0-9a-f]{32}$/);
    expect(newOpId(new Uint8Array(16).fill(171))).toBe('ab'.repeat(16));
  });
});
