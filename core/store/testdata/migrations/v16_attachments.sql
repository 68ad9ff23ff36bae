-- Version 16: attachments still in their first form, deleted with their task.
CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  created_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE tasks (id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES projects(id), title TEXT NOT NULL,
  details TEXT, priority TEXT NOT NULL DEFAULT 'normal', status TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL DEFAULT (datetime('now')), completed_at TEXT);
CREATE TABLE attachments (id TEXT PRIMARY KEY, task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  filename TEXT NOT NULL, mime TEXT NOT NULL, bytes BLOB NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE INDEX idx_attachments_task ON attachments(task_id);
INSERT INTO projects (id, name) VALUES ('p1', 'Home');
INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'Fix the door');
INSERT INTO attachments (id, task_id, filename, mime, bytes, created_at)
  VALUES ('a1', 't1', 'door.jpg', 'image/jpeg', x'ffd8ffe0', '2024-05-06 07:08:09');
PRAGMA user_version = 16;
