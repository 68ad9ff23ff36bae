-- Version 16 after a step 17 that stopped before dropping the old table:
-- both attachments and a half-filled attachments_new exist.
CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  created_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE tasks (id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES projects(id), title TEXT NOT NULL,
  details TEXT, priority TEXT NOT NULL DEFAULT 'normal', status TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL DEFAULT (datetime('now')), completed_at TEXT);
CREATE TABLE attachments (id TEXT PRIMARY KEY, task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  filename TEXT NOT NULL, mime TEXT NOT NULL, bytes BLOB NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE attachments_new (id TEXT PRIMARY KEY, task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
  filename TEXT NOT NULL, mime TEXT NOT NULL, bytes BLOB NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')), orphaned_from TEXT);
INSERT INTO projects (id, name) VALUES ('p1', 'Home');
INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'Fix the door');
INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES ('a1', 't1', 'one.png', 'image/png', x'01'),
  ('a2', 't1', 'two.png', 'image/png', x'02');
INSERT INTO attachments_new (id, task_id, filename, mime, bytes) VALUES ('a1', 't1', 'one.png', 'image/png', x'01');
PRAGMA user_version = 16;
