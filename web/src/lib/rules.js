// The rule checks of the back end, mirrored so that a page can tell the user
// at once what the back end would refuse, with the same sentences. The shared
// vector shared/vectors/rule-operations.json runs against both sides.

export const MAX_RULE_CHARS = 500;
export const MAX_RULES = 100;
const MAX_SAFE = Number.MAX_SAFE_INTEGER;
const STATES = ['pending', 'active', 'inactive', 'deleted'];
const PROPOSAL_KINDS = ['create', 'reactivate', 'update'];

/** A refusal: code "invalid", "duplicate", "not_found" or "conflict", the sentence, the rule concerned. */
export class RuleError extends Error {
  constructor(code, message, currentRule = null) {
    super(message);
    this.code = code;
    this.current_rule = currentRule;
  }
}

const fail = (code, message, rule = null) => {
  throw new RuleError(code, message, rule);
};

// Unicode White_Space (JS \s lacks U+0085) and the byte-order mark (in \s).
const SPACE_RUN = /[\s\u0085]+/gu;
const UNREADABLE = /[\u0000-\u001f\u007f-\u009f]/u;

/** "user:<uid>", or "local" when signed out. */
export function rulesOwnerKey(accountId) {
  return accountId ? `user:${accountId}` : 'local';
}

const collapse = (text) => text.replace(SPACE_RUN, ' ').trim();

/** The form two instructions are compared in. */
export function ruleCompareKey(text) {
  return collapse(String(text)).toLowerCase();
}

export function isRuleId(id) {
  return typeof id === 'string' && /^[A-Za-z0-9_-]{1,100}$/.test(id);
}

/** The stored form of an instruction, or a RuleError. */
export function cleanRuleInstruction(text) {
  if (typeof text !== 'string') fail('invalid', 'Write an instruction for the rule.');
  const cleaned = collapse(text);
  const length = [...cleaned].length;
  if (length === 0 || length > MAX_RULE_CHARS || UNREADABLE.test(cleaned)) {
    fail('invalid', `A rule needs 1\u2013${MAX_RULE_CHARS} characters of readable text.`);
  }
  return cleaned;
}

const isWhole = (n, min, max = MAX_SAFE - 1) => Number.isSafeInteger(n) && n >= min && n <= max;
const isNullOr = (v, test) => v === null || test(v);

/** A stored rule, checked field by field; throws "A saved rule could not be read.". */
export function readSavedRule(value) {
  const r = value ?? {};
  const fields = [
    'id',
    'instruction',
    'state',
    'revision',
    'created_at',
    'updated_at',
    'proposal_kind',
    'target_rule_id',
    'target_revision'
  ];
  const ok =
    typeof value === 'object' &&
    value !== null &&
    fields.every((f) => Object.hasOwn(r, f)) &&
    isRuleId(r.id) &&
    typeof r.instruction === 'string' &&
    STATES.includes(r.state) &&
    isWhole(r.revision, 1, MAX_SAFE) &&
    typeof r.created_at === 'string' &&
    typeof r.updated_at === 'string' &&
    isNullOr(r.proposal_kind, (k) => PROPOSAL_KINDS.includes(k)) &&
    isNullOr(r.target_rule_id, isRuleId) &&
    isNullOr(r.target_revision, (n) => isWhole(n, 1, MAX_SAFE));
  if (!ok) throw new Error('A saved rule could not be read.');
  return Object.fromEntries(fields.map((f) => [f, r[f]]));
}

const live = (rule) => rule.state !== 'deleted';

function ensureNoDuplicate(rules, instruction, ...excluded) {
  const key = ruleCompareKey(instruction);
  const other = rules.find((r) => !excluded.includes(r.id) && live(r) && ruleCompareKey(r.instruction) === key);
  if (other) fail('duplicate', 'An equivalent rule already exists.', other);
}

function fetchRule(rules, id, revision) {
  const rule = rules.find((r) => r.id === id);
  if (!rule) fail('not_found', 'This rule no longer exists.');
  if (rule.revision !== revision) fail('conflict', 'This rule changed. Review the latest version before confirming.', rule);
  if (rule.state === 'deleted') fail('conflict', 'This rule was deleted.', rule);
  return rule;
}

const touch = (rule, now) => ({ ...rule, revision: rule.revision + 1, updated_at: now });
const tombstone = (rule, now) => ({
  ...touch(rule, now),
  instruction: '',
  state: 'deleted',
  proposal_kind: null,
  target_rule_id: null,
  target_revision: null
});

function propose(rules, op, now) {
  if (op.expected_revision !== 0 || rules.some((r) => r.id === op.rule_id)) {
    fail('conflict', 'This proposal already exists or was deleted.');
  }
  const instruction = cleanRuleInstruction(op.instruction);
  const kind = op.proposal_kind ?? 'create';
  if (!PROPOSAL_KINDS.includes(kind)) fail('invalid', 'Unknown rule proposal.');
  const targetId = op.target_rule_id ?? null;
  const targetRevision = op.target_revision ?? null;
  if (kind === 'create') {
    if (targetId !== null || targetRevision !== null) fail('invalid', 'A new rule cannot replace another rule.');
    ensureNoDuplicate(rules, instruction);
  } else {
    if (!isRuleId(targetId) || !isWhole(targetRevision, 1)) fail('invalid', 'Choose the existing rule to review.');
    const target = fetchRule(rules, targetId, targetRevision);
    if (target.state === 'pending') fail('invalid', 'Confirm or decline the existing proposal first.');
    if (
      kind === 'reactivate' &&
      (target.state !== 'inactive' || ruleCompareKey(target.instruction) !== ruleCompareKey(instruction))
    ) {
      fail('conflict', 'This rule changed. Review it before reactivating.', target);
    }
    ensureNoDuplicate(rules, instruction, targetId);
  }
  if (rules.filter(live).length >= MAX_RULES) {
    fail('invalid', `You can keep up to ${MAX_RULES} rules. Remove one before adding another.`);
  }
  const targeted = kind !== 'create';
  return [
    {
      id: op.rule_id,
      instruction,
      state: 'pending',
      revision: 1,
      created_at: now,
      updated_at: now,
      proposal_kind: kind,
      target_rule_id: targeted ? targetId : null,
      target_revision: targeted ? targetRevision : null
    }
  ];
}

function confirm(rules, proposal, now) {
  if (proposal.state !== 'pending') fail('invalid', 'Only a pending proposal can be confirmed.');
  if (!proposal.target_rule_id) {
    ensureNoDuplicate(rules, proposal.instruction, proposal.id);
    return [{ ...touch(proposal, now), state: 'active', proposal_kind: null }];
  }
  const target = fetchRule(rules, proposal.target_rule_id, proposal.target_revision ?? 0);
  if (target.revision >= MAX_SAFE) fail('invalid', 'Invalid rule revision.');
  if (target.state === 'pending') fail('conflict', 'The target rule changed.', target);
  ensureNoDuplicate(rules, proposal.instruction, proposal.id, target.id);
  const reactivate = proposal.proposal_kind === 'reactivate';
  if (reactivate && target.state !== 'inactive') {
    fail('conflict', 'This rule changed. Review it before reactivating.', target);
  }
  const changed = { ...touch(target, now), instruction: proposal.instruction };
  if (reactivate) changed.state = 'active';
  return [changed, tombstone(proposal, now)];
}

/**
 * The rules `operation` writes, each with its new revision, in the order to
 * store them ([] when nothing changes); throws a RuleError when refused.
 */
export function applyRuleOperation(rules, operation, now) {
  const op = operation ?? {};
  if (!isRuleId(op.op_id) || !isRuleId(op.rule_id) || !isWhole(op.expected_revision, 0)) {
    fail('invalid', 'Invalid rule operation.');
  }
  if (op.kind === 'propose') return propose(rules, op, now);
  const rule = fetchRule(rules, op.rule_id, op.expected_revision);
  switch (op.kind) {
    case 'confirm':
      return confirm(rules, rule, now);
    case 'decline':
      if (rule.state !== 'pending') fail('invalid', 'Only a pending proposal can be declined.');
      return [tombstone(rule, now)];
    case 'delete':
      return [tombstone(rule, now)];
    case 'set_active': {
      if (rule.state === 'pending') fail('invalid', 'Confirm this rule before enabling it.');
      if (typeof op.active !== 'boolean') fail('invalid', 'Choose whether the rule is on or off.');
      const wanted = op.active ? 'active' : 'inactive';
      return rule.state === wanted ? [] : [{ ...touch(rule, now), state: wanted }];
    }
    case 'update': {
      if (rule.state === 'pending') fail('invalid', 'Confirm or decline this proposal before editing.');
      const instruction = cleanRuleInstruction(op.instruction);
      ensureNoDuplicate(rules, instruction, rule.id);
      return instruction === rule.instruction ? [] : [{ ...touch(rule, now), instruction }];
    }
    default:
      return fail('invalid', 'Unknown rule operation.');
  }
}

/**
 * Checks that `rules_mutate` answered with the decision on `rule` saved;
 * throws the sentence to show when it did not.
 */
export function checkRuleDecisionSaved(rule, kind, answer) {
  const list = Array.isArray(answer) ? answer : [];
  const targeted = Boolean(rule.target_rule_id);
  const wantState = kind === 'confirm' && !targeted ? 'active' : 'deleted';
  const saved = list.find((r) => r?.id === rule.id);
  if (!saved || !Number.isSafeInteger(saved.revision) || saved.revision <= rule.revision || saved.state !== wantState) {
    throw new Error('The rule decision was not saved. Please try again.');
  }
  if (kind === 'confirm' && targeted) {
    const target = list.find((r) => r?.id === rule.target_rule_id);
    const ok =
      target &&
      (target.state === 'active' || target.state === 'inactive') &&
      Number.isSafeInteger(target.revision) &&
      target.revision > (rule.target_revision ?? 0);
    if (!ok) throw new Error('The rule update was not saved. Please try again.');
  }
}

/** 32 lower-case hexadecimal characters: of `bytes` when given, else from the platform's random source. */
export function newOpId(bytes = null) {
  if (!bytes) {
    if (typeof globalThis.crypto?.getRandomValues !== 'function') {
      throw new Error('no random source here: pass 16 bytes to newOpId');
    }
    bytes = globalThis.crypto.getRandomValues(new Uint8Array(16));
  }
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}
