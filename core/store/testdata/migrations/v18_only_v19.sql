-- Version 18 after a step 19 that stopped after dropping the old table: only
-- attachments_v19 is left, in the final form.
CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  created_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE tasks (id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES projects(id), title TEXT NOT NULL,
  details TEXT, priority TEXT NOT NULL DEFAULT 'normal', status TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL DEFAULT (datetime('now')), completed_at TEXT);
CREATE TABLE attachments_v19 (id TEXT PRIMARY KEY, task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
  filename TEXT NOT NULL, mime TEXT NOT NULL, bytes BLOB,
  created_at TEXT NOT NULL DEFAULT (datetime('now')), orphaned_from TEXT);
INSERT INTO projects (id, name) VALUES ('p1', 'Home');
INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'Fix the door');
INSERT INTO attachments_v19 (id, task_id, filename, mime, bytes, orphaned_from)
  VALUES ('a1', 't1', 'one.png', 'image/png', x'01', NULL), ('a2', NULL, 'two.png', 'image/png', NULL, 'Old task');
PRAGMA user_version = 18;
