// The certificate manager's Delete (a certificate with its keys, or a key that no certificate
// took) and Delete All: confirmed, then destroyed on a worker from a plan that holds every
// handle before the first is destroyed.
#include "app/managers/certificate_manager_dlg.h"

#include "token/messages.h"
#include "token/test_log.h"

// The texts of one Delete or Delete All.
struct CertificateDeletionTexts {
  // Shown when the selection, the lookup, the first object or the worker's start fails; a key that
  // goes with a certificate has its own text.
  wxString failure;
  wxString preparing;
  wxString heading;
  wxString consequence;
  // Also serves as a marker: Delete All compares a caught failure with this text to recognise a
  // cancelled confirmation.
  wxString cancelled;
  wxString progress;   // while the first object goes
  wxString success;
  bool wholeList = false;   // Delete All: the lists are emptied instead of read again
};

namespace {

using Kind = CertificateRowRef::Kind;
using Object = DeletionStep::Object;

CertificateDeletionTexts CertificateTexts() {
  // The values are matched to the fields by position, and seven neighbours share one type, so a
  // swapped pair would still compile and show the wrong text.
  return {_("Failed to delete the certificate."),
          _("Preparing to delete the certificate . . ."),
          _("Delete Certificate"),
          _("This action will permanently remove the selected certificate and its associated keys from the token."),
          _("Certificate has not been deleted because the operation was cancelled."),
          _("Deleting the certificate . . ."),
          _("Certificate has been deleted successfully."),
          false};
}

CertificateDeletionTexts KeyTexts(bool isPublic) {
  if (isPublic) {
    return {_("Failed to delete the public key."),
            _("Preparing to delete the public key . . ."),
            _("Delete Public Key"),
            _("This action will permanently remove the selected public key from the token."),
            _("Public key has not been deleted because the operation was cancelled."),
            _("Deleting the public key . . ."),
            _("Public key has been deleted successfully."),
            false};
  }
  return {_("Failed to delete the private key."),
          _("Preparing to delete the private key . . ."),
          _("Delete Private Key"),
          _("This action will permanently remove the selected private key from the token."),
          _("Private key has not been deleted because the operation was cancelled."),
          _("Deleting the private key . . ."),
          _("Private key has been deleted successfully."),
          false};
}

// Starts from the single-certificate texts and replaces them when there is more than one. With one
// certificate the heading stays "Delete Certificate", yet the run still counts as Delete All.
CertificateDeletionTexts DeleteAllTexts(bool plural) {
  CertificateDeletionTexts texts = CertificateTexts();
  if (plural) {
    texts = {_("Failed to delete all certificates."),
             _("Preparing to delete all certificates . . ."),
             _("Delete All Certificates"),
             _("This action will permanently remove all certificates and their associated keys from the token."),
             wxEmptyString,
             _("Deleting all certificates . . ."),
             _("All certificates have been deleted successfully."),
             true};
  }
  // Set after the branch, so both forms share this text; it also fills the slot the plural list
  // leaves blank.
  texts.cancelled = _("No certificate has been deleted because the operation was cancelled.");
  texts.wholeList = true;
  return texts;
}

wxString ConfirmationMessage(const CertificateDeletionTexts &texts) {
  return wxString::Format("%s %s", texts.consequence, _("Do you still want to continue?"));
}

// The keys of a certificate deletion go after the certificate itself, each with its own
// progress and failure text.
bool IsAssociatedKey(const DeletionPlan &plan, const CertificateDeletionTexts &texts, std::size_t step) {
  // For a plan of certificate, private key and public key, step 0 gives false and steps 1 and 2
  // give true. A plan for a lone key has just step 0 and gives false. The step test comes before
  // steps[0] is read, so an empty plan is not indexed at step 0.
  return !texts.wholeList && step > 0 && plan.steps[0].object == Object::Certificate;
}

wxString AssociatedKeyProgress(Object object) {
  return object == Object::PrivateKey ? _("Deleting its associated private key . . .")
                                      : _("Deleting its associated public key . . .");
}

wxString AssociatedKeyFailure(Object object) {
  // Used both when the key's handle is not found during planning and when destroying the key fails
  // on the worker.
  return object == Object::PrivateKey ? _("Failed to get the associated private key.")
                                      : _("Failed to get the associated public key.");
}

}  // namespace

void CertificateManagerDlg::OnBtnDeleteClick(wxCommandEvent &) {
  // Without a row the certificate texts are taken, so that the failure thrown below has a text;
  // the test for a missing row must come first, as the rest dereferences it.
  const std::optional<CertificateRowRef> row = SelectedRow();
  const CertificateDeletionTexts texts = !row || row->kind == Kind::Certificate ? CertificateTexts()
                                                                     : KeyTexts(row->kind == Kind::PublicKey);
  RunAction([&] {
    EnableControls(false);
    ShowInfoText(wxEmptyString);
    // Delete stays off for a key row under a certificate: it goes with its certificate.
    if (!row) throw ManagerFailure(JoinMessages(texts.failure, wxEmptyString));
    CheckLogin(texts.failure);
    ShowInfoText(texts.preparing);
    // Every handle is found before anything is destroyed.
    DeletionPlan plan;
    // The row's position counts within the list of its own kind, so the kind decides which planner
    // may read it.
    if (row->kind == Kind::Certificate) {
      plan = PlanCertificateDeletion(m_lists, row->position);
    } else {
      plan = PlanKeyDeletion(m_lists, row->kind == Kind::PublicKey ? ListedKeyKind::Public : ListedKeyKind::Private,
                             row->position);
    }
    // A certificate whose key cannot be found is refused here, before the question is asked and
    // with the token unchanged.
    if (plan.lookup == DeletionLookup::PrivateKeyMissing) {
      throw ManagerFailure(JoinMessages(AssociatedKeyFailure(Object::PrivateKey), wxEmptyString));
    }
    if (plan.lookup == DeletionLookup::PublicKeyMissing) {
      throw ManagerFailure(JoinMessages(AssociatedKeyFailure(Object::PublicKey), wxEmptyString));
    }
    if (plan.lookup != DeletionLookup::Found) throw ManagerFailure(JoinMessages(texts.failure, wxEmptyString));
    // Throws unless the user agrees, so the deletion starts on consent alone.
    Confirm(texts.heading, ConfirmationMessage(texts), texts.failure, texts.cancelled);
    StartDeletion(std::move(plan), texts);
  });
}

void CertificateManagerDlg::OnBtnDeleteAllClick(wxCommandEvent &) {
  const CertificateDeletionTexts texts = DeleteAllTexts(m_lists.Certificates().size() > 1);
  RunAction([&] {
    EnableControls(false);
    ShowInfoText(wxEmptyString);
    CheckLogin(texts.failure);
    ShowInfoText(texts.preparing);
    try {
      // Caught merely to log how the question ended: the cancelled text logs one word, an
      // abandoned action another, and other failures nothing. Both handlers rethrow the same
      // exception, so the action ends as it would without them.
      Confirm(texts.heading, ConfirmationMessage(texts), texts.failure, texts.cancelled);
    } catch (const ManagerFailure &failure) {
      // The comparison must build the text in the form Confirm throws it, with JoinMessages and an
      // empty second part; a change on one side alone would end the logging silently.
      if (failure.Text() == JoinMessages(texts.cancelled, wxEmptyString)) theTestLog.Log("ok", true);
      throw;
    } catch (const ManagerActionAbandoned &) {
      theTestLog.Log("not_ok", true);
      throw;
    }
    // The plan is made after the answer, from the lists as they stand then.
    StartDeletion(PlanDeleteAll(m_lists), texts);
  });
}

void CertificateManagerDlg::StartDeletion(DeletionPlan plan, const CertificateDeletionTexts &texts) {
  // The worker owns the plan and a copy of the texts, because the caller's locals may be gone
  // while it runs. The closures passed to RunOnGui refer to these by reference and so must finish
  // before RunOnGui returns.
  const bool started = StartWorker([this, plan = std::move(plan), texts]() -> WorkerResult {
    RunOnGui([this, &texts] {
      EnableControls(false);
      ShowInfoText(texts.progress);
    });
    // Index of the step about to run, raised after each callback so that it matches the position
    // in plan.steps.
    std::size_t step = 0;
    const DeletionOutcome outcome = RunDeletion(Cryptoki(), Session(), plan, [&](const DeletionStep &next) {
      // Step 0 needs no text of its own, since the general progress text is already showing.
      if (IsAssociatedKey(plan, texts, step)) RunOnGui([this, &next] { ShowInfoText(AssociatedKeyProgress(next.object)); });
      ++step;
    });
    wxString text = texts.success;
    if (outcome.rv != CKR_OK) {
      // The number of objects destroyed is also the index of the one that failed. If the
      // certificate went and its private key did not, destroyed is 1 and steps[1] selects the
      // private key text; with 0 the general failure text is used.
      const bool keyOfCertificate = IsAssociatedKey(plan, texts, outcome.destroyed);
      text = GetCryptokiErrorMessage(
          outcome.rv, keyOfCertificate ? AssociatedKeyFailure(plan.steps[outcome.destroyed].object) : texts.failure);
    }
    RunOnGui([this, &texts, &text, &outcome] {
      ShowInfoText(_("Refreshing certificate list . . ."));
      // After a failure the token is read again, so that no row stands for an object gone.
      if (outcome.rv == CKR_OK && texts.wholeList) {
        // Everything listed is gone, so the rows are dropped without reading the token.
        ForgetTreeRows();
        return;
      }
      const CK_RV refreshed = RefreshCertificateList();
      // A failed refresh is reported only after a successful deletion; otherwise the deletion's
      // own error stays, as it matters more to the user.
      if (refreshed != CKR_OK && outcome.rv == CKR_OK) {
        text = GetCryptokiErrorMessage(refreshed, _("Failed to refresh certificate list."));
      }
    });
    // Copies the text, since the closure is returned from the worker and outlives its locals. The
    // selection is dropped before the controls return, as it may refer to a deleted row.
    return [this, text] {
      ForgetSelection();
      ExpandAllRows();
      EnableControls(true);
      ShowInfoText(text);
    };
  });
  // No worker means that nothing was destroyed, so the action ends with the general failure text.
  if (!started) throw ManagerFailure(GetThreadErrorMessage(wxTHREAD_NO_RESOURCE, texts.failure));
}
